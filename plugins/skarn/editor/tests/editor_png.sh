#!/bin/sh
# The two command-line hosts write KV Skarn's editor at 1280 x 760: plugin-validate as an
# insert, ara-testhost bound to a document with a generated snare.
set -u
validate=$1 host=$2 bundle=$3 wavs=$4 out=$5
[ -x "$host" ] || { echo "skipped: ara-testhost was not built (libsndfile missing)"; exit 77; }
mkdir -p "$out" && cd "$out" || exit 1
"$wavs" . 4 || { echo "could not write the drum tracks"; exit 1; }
size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d x %d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }
rm -f skarn-insert.png skarn-ara.png
"$validate" "$bundle" --editor-png skarn-insert.png || { echo "plugin-validate failed"; exit 1; }
"$host" "$bundle" --source "Snare Top=s.wav" --editor-png skarn-ara.png | grep -F "editor: written to skarn-ara.png" ||
  { echo "ara-testhost wrote no editor"; exit 1; }
for f in skarn-insert.png skarn-ara.png; do
  [ "$(size $f)" = "1280 x 760" ] || { echo "$f is $(size $f), not 1280 x 760"; exit 1; }
done
echo "editor frames written to $out"
