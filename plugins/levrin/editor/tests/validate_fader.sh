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
python3 - "$dir/track.png" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
pos, idat = 8, b""
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        w, h, depth, colour = struct.unpack(">IIBB", body[:10])
    elif kind == b"IDAT":
        idat += body
    pos += 12 + n
assert depth == 8, depth
bpp = {2: 3, 6: 4}[colour]
raw, stride, rows, prev = zlib.decompress(idat), w * bpp, [], bytearray(w * bpp)
for y in range(h):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b, c = prev[i], (prev[i - bpp] if i >= bpp else 0)
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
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
