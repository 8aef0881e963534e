#!/usr/bin/env bash
# Each desktop analyzer's share of one core, as a user beside a DAW would see it: a private Xvfb,
# a private JACK dummy server and temporary HOME and XDG folders (the user's settings are never
# touched), every case run for SECONDS (10 by default) after a short settling time:
#   dorvish-rest   kv-dorvish --no-io, nothing on screen changes
#   ambrit-rest    kv-ambrit --no-io, nothing on screen changes
#   dorvish-tones  kv-dorvish on JACK, jack_simple_client's two tones into its inputs, SPECTRUM alone
#   dorvish-five   the same with SPECTRUM, LOUDNESS, VU METER, SPECTROGRAM and STEREO SPECTRUM
#   vintage-rest   kv-dorvish --no-io in the vintage look, nothing on screen changes
# Usage: apps/dorvish/bench/cpu_share.sh [--seconds S] [--build DIR] [CASE...]
# Prints one line per case: its name and the app's share of one core in percent (user plus system
# time of /proc/PID/stat over wall time). A benchmark, not a test: no ctest runs it. Runs in a
# /dev/shm and System V IPC of its own (scripts/testlib/private-shm).
set -u
root=$(cd "$(dirname "$0")/../../.." && pwd)
# JACK's registry and semaphores go into a /dev/shm of the run's own, gone with it.
[ -n "${KV_CPU_SHARE_INNER:-}" ] || KV_CPU_SHARE_INNER=1 exec "$root/scripts/testlib/private-shm" "$0" "$@"
seconds=10
settle=3
build=$root/build
cases=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) cases+=("$1"); shift ;;
  esac
done
[ ${#cases[@]} -gt 0 ] || cases=(dorvish-rest ambrit-rest dorvish-tones dorvish-five vintage-rest)

for tool in Xvfb jackd jack_lsp jack_connect jack_simple_client python3 timeout; do
  command -v "$tool" >/dev/null || { echo "cpu_share: $tool is not installed" >&2; exit 1; }
done
dorvish=$build/bin/kv-dorvish
ambrit=$build/bin/kv-ambrit
for exe in "$dorvish" "$ambrit"; do
  [ -x "$exe" ] || { echo "cpu_share: $exe is missing (scripts/build first)" >&2; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/kv-cpu-share.XXXXXX")
pids=()
reap() {  # waits up to 5 s for a process that was asked to end, then ends it (a JACK client
          # blocked in the server can miss SIGTERM)
  local i
  for i in $(seq 50); do
    case $(ps -o stat= -p "$1" 2>/dev/null) in ''|Z*) break ;; esac  # gone, or ended and not yet waited for
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
cleanup() {  # last started first: a JACK client that outlives its server aborts
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
    reap "${pids[i]}"
  done
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
stop() {  # ends one process of ours and forgets it
  kill "$1" 2>/dev/null
  reap "$1"
  local keep=() p
  for p in "${pids[@]}"; do [ "$p" = "$1" ] || keep+=("$p"); done
  pids=("${keep[@]}")
}

export HOME=$dir/home XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data XDG_CACHE_HOME=$dir/cache \
  XDG_STATE_HOME=$dir/state XDG_RUNTIME_DIR=$dir/run TMPDIR=$dir
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

. "$root/scripts/testlib/xvfb.sh"
kv_start_xvfb 1920x1200x24 && pids+=($xvfb_pid)
display=$xvfb_display
[ -n "$display" ] || { echo "cpu_share: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display

export JACK_DEFAULT_SERVER="kv-cpu-share-$$-$RANDOM" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
# A JACK client can stay blocked in the server (seen once in many runs, with the app busy): each
# call of the tools gives up after 5 s, and a wait for a port goes on with the next one.
lsp() { timeout -k 1 5 jack_lsp "$@"; }
connect() { timeout -k 1 5 jack_connect "$@"; }
# Waits up to 20 s for a JACK port to be listed (with no argument, for the server to answer);
# the answer of the last look is the verdict, never a look of its own that may block.
have_port() {
  local deadline=$((SECONDS + 20)) listed
  while :; do
    if listed=$(lsp 2>/dev/null); then
      [ $# -eq 0 ] || grep -qx "$1" <<<"$listed" && return 0
    fi
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}
jack_up=false
start_jack() {
  $jack_up && return 0
  jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 -C 2 -P 2 >"$dir/jackd.log" 2>&1 &
  pids+=($!)
  have_port || { echo "cpu_share: the JACK dummy server did not start: $(cat "$dir/jackd.log")" >&2; exit 1; }
  jack_simple_client >"$dir/tones.log" 2>&1 &
  pids+=($!)
  have_port jack_simple_client:output2 || { echo "cpu_share: jack_simple_client did not start" >&2; exit 1; }
  jack_up=true
}

dorvish_folder="$XDG_CONFIG_HOME/Kelvane Audio/KV Dorvish"
# Fresh settings for each case: the app's files of the last case are gone.
fresh_dorvish() {
  rm -rf "$dorvish_folder"
  mkdir -p "$dorvish_folder"
}
# The colour file that sets every module's look to vintage (the rest of the colours are the defaults).
vintage_colours() {
  printf '# Kelvane Audio Dorvish colours\nversion=1\nskin=vintage\n' >"$dorvish_folder/colours.cfg"
}
# The audio settings that open JACK ports "KV Dorvish:inport 0" and "1".
jack_settings() {
  printf '[audio]\ndriver=Jack\nindev=system\noutdev=system\nin1=1\nin2=2\nout1=1\nout2=2\nbuffer=1024\nsrate=48000\n' \
    >"$dorvish_folder/settings.ini"
}
# A session file with the given layout text: the app writes its own with the defaults in a
# screenshot run, and only the layout text inside it is replaced.
session_with_layout() {
  env -u DISPLAY "$dorvish" --no-io --screenshot "$dir/first.png" >/dev/null 2>&1 ||
    { echo "cpu_share: the screenshot run that writes the session failed" >&2; exit 1; }
  python3 - "$dorvish_folder/standalone-session.dat" "$1" <<'PY' || exit 1
import struct, sys
path, text = sys.argv[1], sys.argv[2].encode()
data = open(path, "rb").read()
(length,) = struct.unpack_from("<i", data, 16)  # after version, width, height and scale
new = data[:16] + struct.pack("<i", len(text)) + text + data[20 + length:]
open(path, "wb").write(new)
PY
}

# Share of one core of a running process over `seconds`, in percent.
share() {
  python3 - "$1" "$seconds" <<'PY'
import os, sys, time
pid, seconds = int(sys.argv[1]), float(sys.argv[2])
tick = os.sysconf("SC_CLK_TCK")
def cpu():
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # fields 14 and 15: user and system ticks
c0, t0 = cpu(), time.monotonic()
time.sleep(seconds)
c1, t1 = cpu(), time.monotonic()
print(f"{100.0 * (c1 - c0) / tick / (t1 - t0):.1f}")
PY
}

run_case() {
  local name=$1 exe=$2
  shift 2
  "$exe" "$@" >"$dir/$name.out" 2>&1 &
  local app=$!
  pids+=($app)
  if [ "$name" = dorvish-tones ] || [ "$name" = dorvish-five ]; then
    have_port "KV Dorvish:inport 1" ||
      { echo "cpu_share: $name: no JACK inputs of KV Dorvish: $(lsp | tr '\n' ' ')" >&2; exit 1; }
    connect jack_simple_client:output1 "KV Dorvish:inport 0"
    connect jack_simple_client:output2 "KV Dorvish:inport 1"
  fi
  sleep "$settle"
  kill -0 $app 2>/dev/null || { echo "cpu_share: $name: the app ended: $(cat "$dir/$name.out")" >&2; exit 1; }
  local pct
  pct=$(share $app) || { echo "cpu_share: $name: the app ended while measured" >&2; exit 1; }
  printf '%-14s %6s %% of one core over %s s\n' "$name" "$pct" "$seconds"
  stop $app
}

for c in "${cases[@]}"; do
  case $c in
    dorvish-rest)
      fresh_dorvish
      run_case "$c" "$dorvish" --no-io ;;
    ambrit-rest)
      run_case "$c" "$ambrit" --no-io ;;
    dorvish-tones)
      start_jack
      fresh_dorvish
      jack_settings
      run_case "$c" "$dorvish" ;;
    dorvish-five)
      start_jack
      fresh_dorvish
      session_with_layout "T:H(V(0@0.5000,6@0.5000)@0.6000,V(1@0.3333,2@0.3333,7@0.3333)@0.4000);max=-1"
      jack_settings
      run_case "$c" "$dorvish" ;;
    vintage-rest)
      fresh_dorvish
      vintage_colours
      run_case "$c" "$dorvish" --no-io ;;
    *)
      echo "cpu_share: unknown case $c (dorvish-rest, ambrit-rest, dorvish-tones, dorvish-five, vintage-rest)" >&2
      exit 2 ;;
  esac
done
