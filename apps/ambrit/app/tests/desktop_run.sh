#!/usr/bin/env bash
# KV Ambrit on a private X display with a JACK dummy server: the window opens at 1584 x 992
# under its menu bar and registers its output with JACK, takes the space and arrow keys, and
# scales down when its corner is dragged. Ended by SIGTERM, by SIGINT or by its Quit shortcut,
# it exits 0 having closed its JACK client itself. Skips (77) when Xvfb, jackd or xdotool is
# missing; a display or a JACK server that does not come up fails it.
set -u
exe=$1
for tool in Xvfb jackd xdotool xwininfo jack_lsp jack_wait; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
dir=$(mktemp -d)
app= jack= xvfb=
# The app goes first, then its sound server, then the display: a server that goes at the same
# time as its client leaves the client's files behind in /dev/shm.
cleanup() {
  for p in $app $jack $xvfb; do
    kill "$p" 2>/dev/null && wait "$p" 2>/dev/null
  done
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
# Every wait below ends as soon as what it waits for holds. The one bound is generous because on
# a busy machine each start (the X server, the JACK server, the app) can take tens of seconds.
bound=120
# within COMMAND...: true once COMMAND succeeds, looked at every 0.05 s until the bound; false
# when the bound passes first.
within() {
  local until=$((SECONDS + bound))
  until "$@"; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.05
  done
}
export HOME=$dir XDG_CONFIG_HOME=$dir/config TMPDIR=$dir
unset WAYLAND_DISPLAY

. "$(dirname "$0")/../../../../scripts/testlib/xvfb.sh"
kv_start_xvfb 2400x1600x24 $bound || fail "Xvfb did not start: $xvfb_error"
xvfb=$xvfb_pid
export DISPLAY=":$xvfb_display"

# The server logs its clients (-v): one that dies without closing itself shows there as killed.
export JACK_DEFAULT_SERVER="kv-ambrit-$$" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
jackd -v --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 -C 2 -P 2 >"$dir/jackd.log" 2>&1 &
jack=$!
# jack_wait answers once the server takes clients; a server that ends first ends the wait.
jack_wait -w -t $bound >"$dir/jack_wait.log" 2>&1 &
waiter=$!
wait -n -p ended $waiter $jack
code=$?
[ "$ended" = "$waiter" ] || fail "the JACK dummy server ended with $code: $(tail -c 600 "$dir/jackd.log")"
[ $code -eq 0 ] || fail "the JACK dummy server took no client within $bound s: $(tail -c 600 "$dir/jackd.log")"

mkdir -p "$XDG_CONFIG_HOME/Kelvane Audio/KV Ambrit"
printf '[audio]\ndriver=JACK\n' >"$XDG_CONFIG_HOME/Kelvane Audio/KV Ambrit/settings.ini"

# Starts the app and waits for its window ($win).
start_app() {
  "$exe" >"$dir/out" 2>&1 &
  app=$!
  win=
  window_shown() {
    win=$(xdotool search --name '^KV Ambrit$' 2>/dev/null | head -1)
    [ -n "$win" ] || ! kill -0 $app 2>/dev/null
  }
  within window_shown || fail "no window named KV Ambrit within $bound s"
  [ -n "$win" ] || fail "the app ended: $(cat "$dir/out")"
}
registered() { jack_lsp 2>/dev/null | grep -q "^KV Ambrit:"; }

# Ends the app one way (term, int or quit) while its server runs on: it must exit 0 within the
# bound, and the server must have seen its client close rather than die.
end_app() {
  case $1 in
    term) kill -TERM $app ;;
    int) kill -INT $app ;;
    quit) xdotool windowfocus --sync "$win" && xdotool key ctrl+q ;;
  esac
  gone() {
    local state
    state=$(awk '{print $3}' /proc/$app/stat 2>/dev/null)
    [ -z "$state" ] || [ "$state" = Z ]
  }
  within gone || fail "$1: the app still runs after $bound s"
  wait $app
  local code=$?
  app=
  [ $code -eq 0 ] || fail "$1: the app exited $code ($(tail -c 600 "$dir/out"))"
  grep -q "ClientExternalOpen.*name = KV Ambrit" "$dir/jackd.log" ||
    fail "the JACK server's log does not show the app's client (jackd -v logs otherwise?)"
  ! grep -q "ClientKill ref = [0-9]" "$dir/jackd.log" ||
    fail "$1: the app ended without closing its JACK client: $(grep "ClientKill ref = [0-9]" "$dir/jackd.log")"
}

start_app
size() { xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}'; }
# The menu bar joins the window a moment after it is shown, and the JACK client opens meanwhile.
laid_out() {
  read -r w h < <(size)
  [ "$w" = 1584 ] && [ $((h - 992)) -gt 0 ] && registered
}
within laid_out
[ "$w" = 1584 ] || fail "the window is $w wide, not 1584"
menu=$((h - 992))
[ $menu -gt 0 ] && [ $menu -lt 80 ] || fail "the window is $h high: no menu bar above 992 rows ($(cat "$dir/out"))"

registered || fail "no output registered with JACK: $(jack_lsp)"

xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
xdotool key --window "$win" space
xdotool key --window "$win" Right
sleep 0.3
kill -0 $app 2>/dev/null || fail "the app ended after the keys: $(cat "$dir/out")"

# The corner resizer: drag the bottom-right corner inwards; the window keeps its proportions.
read -r x0 y0 < <(xwininfo -id "$win" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}')
cx=$((x0 + 1584 - 4)) cy=$((y0 + h - 4))
xdotool mousemove "$cx" "$cy" mousedown 1
for step in 1 2 3 4 5 6 7 8; do xdotool mousemove $((cx - 50 * step)) $((cy - 31 * step)); sleep 0.05; done
xdotool mouseup 1
# The window follows the drag a little after it: until two looks 0.1 s apart agree.
last=
settled() {
  sleep 0.05
  read -r w2 h2 < <(size)
  [ "$w2" -lt 1500 ] && [ "$w2 $h2" = "$last" ] && return 0
  last="$w2 $h2"
  return 1
}
within settled
[ "$w2" -lt 1500 ] || fail "the corner drag left the window $w2 x $h2"
ratio=$(( (h2 - menu) * 1000 / w2 ))
[ $ratio -ge 600 ] && [ $ratio -le 652 ] || fail "the scaled view is $w2 x $((h2 - menu)), not 1584:992"
kill -0 $app 2>/dev/null || fail "the app ended after scaling: $(cat "$dir/out")"
end_app term

for way in int quit; do
  start_app
  within registered || fail "$way: no output registered with JACK: $(jack_lsp)"
  end_app $way
done
echo "PASS ($w x $h, scaled to $w2 x $h2; closed its JACK client on SIGTERM, SIGINT and Quit)"
