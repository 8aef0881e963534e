#!/usr/bin/env bash
# The program without a display and without a device: the window as a 1100 x 640 PNG with the
# no-signal banner at its centre (no audio runs under --no-io), the session file with the defaults, and the health log
# framing the run. A failed screenshot exits non-zero with one line.
set -u
exe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export HOME=$dir XDG_CONFIG_HOME=$dir/config TMPDIR=$dir
run() { env -u DISPLAY -u WAYLAND_DISPLAY "$exe" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }
command -v python3 >/dev/null || { echo "SKIP: python3 is needed to read the PNG"; exit 77; }

run --no-io --screenshot "$dir/d.png" 2>"$dir/err" || fail "--no-io --screenshot exited $?: $(cat "$dir/err")"
PYTHONPATH="$(dirname "$0")/../../../../scripts/testlib" python3 - "$dir/d.png" <<'PY' || fail "d.png is not as expected"
import sys
from png_rows import read_png
w, h, bpp, rows = read_png(sys.argv[1])
centre = tuple(rows[h // 2][(w // 2) * bpp:(w // 2) * bpp + 3])
print(w, h, centre)
assert (w, h) == (1100, 640), (w, h)
assert centre == (44, 33, 18), centre  # the banner's fill over the module panel
PY
folder="$dir/config/Kelvane Audio/KV Dorvish"
session="$folder/standalone-session.dat"
[ -f "$session" ] || fail "no session file"
[ "$(stat -c %s "$session")" = 526 ] || fail "session file has $(stat -c %s "$session") bytes"
grep -q "T:0;max=-1" "$session" || fail "session layout is not SPECTRUM alone"
log="$folder/Crash Reports/Dorvish.log"
grep -q -- "---- Dorvish 1.11 started, Linux" "$log" || fail "no start line in the log"
grep -q -- "---- Dorvish quit" "$log" || fail "no quit line in the log"

# A screenshot that cannot be written: one line on standard error and a non-zero exit.
run --no-io --screenshot "$dir/missing/folder/d.png" 2>"$dir/err"
code=$?
[ $code -ne 0 ] || fail "an unwritable screenshot exited 0"
[ "$(wc -l <"$dir/err")" -eq 1 ] || fail "an unwritable screenshot printed: $(cat "$dir/err")"
echo "PASS"
