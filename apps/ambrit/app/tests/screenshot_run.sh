#!/usr/bin/env bash
# The program without a display: the empty window as a PNG at its design size, and a start
# that needs a window.
set -u
exe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export HOME=$dir XDG_CONFIG_HOME=$dir/config TMPDIR=$dir
run() { env -u DISPLAY -u WAYLAND_DISPLAY "$exe" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }
png_size() {
  local b
  b=($(od -An -tu1 -j16 -N8 "$1"))
  echo $(( (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3] )) $(( (b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7] ))
}
run --no-io --screenshot "$dir/a.png" 2>"$dir/err" || fail "--no-io --screenshot exited $?: $(cat "$dir/err")"
[ "$(png_size "$dir/a.png")" = "1584 992" ] || fail "a.png is $(png_size "$dir/a.png"), not 1584 992"
run --no-io 2>"$dir/err"
code=$?
[ $code -eq 1 ] || fail "a start without a display exited $code"
echo "PASS"
