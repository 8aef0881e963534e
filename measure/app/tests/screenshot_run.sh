#!/usr/bin/env bash
# The program without a display: a screenshot in either option order, a path it cannot
# write, and a start that needs a window.
set -u
exe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export HOME=$dir XDG_CONFIG_HOME=$dir/config TMPDIR=$dir
run() { env -u DISPLAY -u WAYLAND_DISPLAY "$exe" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }
png_size() {  # prints "width height" from the PNG header
  local b
  b=($(od -An -tu1 -j16 -N8 "$1"))
  echo $(( (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3] )) $(( (b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7] ))
}

run --no-io --screenshot "$dir/a.png" 2>"$dir/err" || fail "--no-io --screenshot exited $?: $(cat "$dir/err")"
[ "$(png_size "$dir/a.png")" = "1440 960" ] || fail "a.png is $(png_size "$dir/a.png"), not 1440 960"
run --screenshot "$dir/b.png" --no-io 2>"$dir/err" || fail "--screenshot --no-io exited $?: $(cat "$dir/err")"
[ "$(png_size "$dir/b.png")" = "1440 960" ] || fail "b.png is $(png_size "$dir/b.png")"
[ -z "$(ls "$dir" | grep -v -e '^a.png$' -e '^b.png$' -e '^err$' -e '^config$')" ] || fail "left behind: $(ls "$dir")"

run --screenshot /no/such/dir/s.png 2>"$dir/err"
code=$?
[ $code -ne 0 ] || fail "an unwritable screenshot path exited 0"
[ "$(grep -c . "$dir/err")" = 1 ] || fail "expected one error line, got: $(cat "$dir/err")"

run --no-io 2>"$dir/err"
code=$?
[ $code -eq 1 ] || fail "a start without a display exited $code"
[ "$(grep -c . "$dir/err")" = 1 ] || fail "expected one error line, got: $(cat "$dir/err")"
grep -q -- "--screenshot" "$dir/err" || fail "the error does not point to --screenshot: $(cat "$dir/err")"
echo "PASS"
