#!/bin/sh
# The bundle's editor opens headless at the track page's size and writes its first frame.
# usage: editor_png.sh <plugin-validate> <bundle> <png>
set -u
validate=$1 bundle=$2 png=$3
mkdir -p "$(dirname "$png")"
# A picture left by an earlier run must not pass for this one.
rm -f "$png"
out=$("$validate" --editor-png "$png" "$bundle" 2>&1) || { echo "$out"; exit 1; }
echo "$out" | grep -q "^Editor: 380 x 724" || { echo "$out"; echo "expected an editor of 380 x 724"; exit 1; }
[ -s "$png" ] || { echo "no picture written to $png"; exit 1; }
echo "$out" | tail -2
