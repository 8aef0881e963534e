#!/bin/sh
# The JUCE-built host harness scans the bundle and finds the class with its 20 parameters.
harness=$1
bundle=$2
[ -x "$harness" ] || { echo "skipped: the JUCE host harness was not built ($harness)"; exit 77; }
out=$("$harness" scan "$bundle") || { echo "harness failed: $out"; exit 1; }
for want in '"cid": "BFC7835AD47EA51A64EA752B82E0794C"' '"name": "Source"' '"name": "Mute Group"' \
    '"name": "LUFS Match Original"' '"name": "Bypass Gain Staging"' '"hasEditor": true'; do
  echo "$out" | grep -qF "$want" || { echo "missing $want in:"; echo "$out"; exit 1; }
done
echo "JUCE harness: KV Levrin found"
