#!/bin/sh
# The ARA test host runs KV Skarn on a generated kick, snare and tom: the tracks are grouped
# into groups 1, 2 and 4, the archive and the render are written, and the archive restores
# into a new document and stores to the same bytes.
set -u
host=$1 bundle=$2 wavs=$3 work=$4
[ -x "$host" ] || { echo "skipped: ara-testhost was not built (libsndfile missing)"; exit 77; }
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
"$wavs" . 4 || { echo "could not write the drum tracks"; exit 1; }
out=$(SKARN_DEBUG=1 "$host" "$bundle" --source "Kick In=k.wav" --source "Snare Top=s.wav" --source "Tom 2=t.wav" \
    --store a.bin --render out.wav 2>&1)
rc=$?
echo "$out"
[ $rc -eq 0 ] || { echo "ara-testhost exited with $rc"; exit 1; }
for want in "'Kick In' -> KICK IN, group 1" "'Snare Top' -> SNARE TOP, group 2" "'Tom 2' -> TOM , group 4" \
    "plug-in: KV Skarn" "document archive ID: audio.kelvane.skarn.aradocumentarchive.1" "sources notified: 3 of 3"; do
  echo "$out" | grep -qF "$want" || { echo "missing: $want"; exit 1; }
done
[ -s a.bin ] && [ -s out.wav ] || { echo "archive or render missing"; exit 1; }
echo "$out" | grep -q "rendered 192000 frames to out.wav, peak 0\.[1-9]" || { echo "the render is not the levelled kit"; exit 1; }
"$host" "$bundle" --source "Kick In=k.wav" --source "Snare Top=s.wav" --source "Tom 2=t.wav" \
    --restore a.bin --store b.bin --settle 0 >/dev/null || { echo "restoring the archive failed"; exit 1; }
cmp a.bin b.bin || { echo "the restored document stores other bytes"; exit 1; }
# Refusals: a missing WAV and a damaged archive each fail with a reason.
"$host" "$bundle" --source "Kick=missing.wav" >/dev/null 2>&1 && { echo "a missing WAV was accepted"; exit 1; }
head -c 20 a.bin > cut.bin
"$host" "$bundle" --source "Kick In=k.wav" --restore cut.bin >/dev/null 2>&1 && { echo "a cut archive was accepted"; exit 1; }
echo "ara-testhost: grouping, archive and render as expected"
