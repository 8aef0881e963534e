#!/bin/sh
# The JUCE-built host finds KV Skarn with its 16 parameters and its editor and runs it as an
# insert: with the plug-in's own bypass on and the latency compensated, the kick track comes back unchanged;
# levelling on, it comes back changed.
set -u
harness=$1 bundle=$2 wavs=$3 work=$4
[ -x "$harness" ] || { echo "skipped: the JUCE host harness was not built ($harness)"; exit 77; }
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
"$wavs" . 2 || exit 1
scan=$("$harness" scan "$bundle") || { echo "scan failed: $scan"; exit 1; }
for want in '"cid": "4B56534B61726E319D2E4F701C38A5B2"' '"name": "Sensitivity"' '"name": "Ceiling Range"' \
    '"category": "Fx|Dynamics"' '"latency": 1248' '"hasEditor": true'; do
  echo "$scan" | grep -qF "$want" || { echo "missing $want in:"; echo "$scan"; exit 1; }
done
[ "$(echo "$scan" | grep -c '"automatable"')" -eq 17 ] || { echo "not 16 parameters and the bypass"; exit 1; }
"$harness" render "$bundle" --in k.wav --out bypassed.wav --param 14=1 --compensate >/dev/null || exit 1
"$wavs" compare k.wav bypassed.wav || { echo "the bypassed insert changed the audio"; exit 1; }
"$harness" render "$bundle" --in k.wav --out levelled.wav --compensate >/dev/null || exit 1
"$wavs" compare k.wav levelled.wav >/dev/null && { echo "levelling left the audio as it was"; exit 1; }
echo "JUCE host: KV Skarn runs as an insert"
