#!/bin/sh
# The JUCE-built host harness scans the bundle and finds the class with its four parameters.
harness=$1
bundle=$2
[ -x "$harness" ] || { echo "skipped: the JUCE host harness was not built ($harness)"; exit 77; }
out=$("$harness" scan "$bundle") || { echo "harness failed: $out"; exit 1; }
for want in '"cid": "50EB18C936C8CA61543090D861D36ECE"' '"name": "Align"' '"name": "Spectral"' \
    '"name": "Polarity Flip"' '"name": "Delay Trim"' '"hasEditor": true'; do
  echo "$out" | grep -qF "$want" || { echo "missing $want in:"; echo "$out"; exit 1; }
done
echo "JUCE harness: KV Cohera found"
