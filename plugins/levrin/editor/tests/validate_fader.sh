#!/bin/sh
# The bundle's editor, opened headless by the validator at a fresh instance's defaults, shows
# the Level Plane at 0 dB: 15 of its 30 one-dB segments lit, from the bottom.
# usage: validate_fader.sh <plugin-validate> <bundle>
set -u
validate=$1 bundle=$2
command -v python3 >/dev/null || { echo "SKIP: python3 is needed to read the PNG"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
out=$("$validate" --editor-png "$dir/track.png" "$bundle" 2>&1) || { echo "$out"; exit 1; }
[ -s "$dir/track.png" ] || { echo "no picture written"; exit 1; }
PYTHONPATH="$(dirname "$0")/../../../../scripts/testlib" python3 - "$dir/track.png" <<'PY'
import sys
from png_rows import read_png
w, h, bpp, rows = read_png(sys.argv[1])
assert (w, h) == (380, 724), (w, h)
# The track page's fader {24, 416, 88, 206}: a well of 30 segments between y 428 and 610,
# 13 points wide from x 96.5. Lit segments are grey from (109, 113, 119) up, unlit ones
# (28, 30, 34); the amber value mark and its glow (blue 74 at most) lie over the middle two.
x, bottom, pitch = 103, 610, 182 / 30
lit = []
for i in range(30):
    y = int(bottom - (i + 0.5) * pitch)
    blue = max(rows[y + dy][x * bpp + 2] for dy in range(-2, 3))
    lit.append(blue > 80)
print("lit segments:", "".join("#" if s else "." for s in lit))
assert lit == [True] * 15 + [False] * 15, "expected the lower 15 of 30 segments lit"
PY
