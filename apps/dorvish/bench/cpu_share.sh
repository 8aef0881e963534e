#!/usr/bin/env bash
# Each desktop analyzer's share of one core, as a user beside a DAW would see it: a private Xvfb,
# a private JACK dummy server and temporary HOME and XDG folders (the user's settings are never
# touched), every case run for SECONDS (10 by default) after a settling time:
#   dorvish-rest   kv-dorvish --no-io, nothing on screen changes
#   ambrit-rest    kv-ambrit --no-io, nothing on screen changes
#   dorvish-tones  kv-dorvish on JACK, jack_simple_client's two tones into its inputs, SPECTRUM alone
#   dorvish-five   the same with SPECTRUM, LOUDNESS, VU METER, SPECTROGRAM and STEREO SPECTRUM
#   vintage-rest   kv-dorvish --no-io in the vintage look, nothing on screen changes
#   dorvish-silent kv-dorvish on JACK, its inputs live and nothing connected, SPECTRUM alone
#   five-silent    the same with dorvish-five's layout
#   stereo-silent  the same with GONIOMETER, OSCILLOSCOPE, PHASE CORRELATION and LEVEL
# Usage: apps/dorvish/bench/cpu_share.sh [--seconds S] [--settle S] [--build DIR] [CASE...]
# The silent cases settle until their slowest module has come to rest after the input stopped,
# by the bounds the still-frame tests hold every module to: five-silent 64 s (the LOUDNESS graph's
# last short-term value leaves it after 63.5 s), the others 33 s (the level meters' crest, 32.5 s);
# --settle S sets it for all of them. The other cases settle for 3 s.
# Prints one line per case: its name and the app's share of one core in percent (user plus system
# time of /proc/PID/stat over wall time), then that of its threads from /proc/PID/task: the window
# (the main thread, which draws), the analysis worker (dorvish-worker) and all the others (JACK's,
# GTK's, the health log's). A silent case's goal is the worker's share plus at most 1.5 points:
# the window draws nothing. A case whose app draws with stand-in faces (a checkout without
# third_party/fonts) ends the script with an error: its share would not compare. A benchmark, not
# a test: no ctest runs it. Runs in a /dev/shm and System V IPC of its own
# (scripts/testlib/private-shm).
set -u
root=$(cd "$(dirname "$0")/../../.." && pwd)
# JACK's registry and semaphores go into a /dev/shm of the run's own, gone with it.
[ -n "${KV_CPU_SHARE_INNER:-}" ] || KV_CPU_SHARE_INNER=1 exec "$root/scripts/testlib/private-shm" "$0" "$@"
seconds=10
settle=3
silent_settle=
build=$root/build
cases=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --settle) silent_settle=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) cases+=("$1"); shift ;;
  esac
done
[ ${#cases[@]} -gt 0 ] || cases=(dorvish-rest ambrit-rest dorvish-tones dorvish-five vintage-rest dorvish-silent five-silent
  stereo-silent)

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

# Share of one core of a running process over `seconds`, in percent: the whole process, then its
# window (main) thread, its analysis worker and the rest of its threads.
share() {
  python3 - "$1" "$seconds" <<'PY'
import glob, os, sys, time
pid, seconds = int(sys.argv[1]), float(sys.argv[2])
tick = os.sysconf("SC_CLK_TCK")
def ticks(stat):  # fields 14 and 15: user and system ticks
    with open(stat) as f:
        return sum(int(v) for v in f.read().rsplit(")", 1)[1].split()[11:13])
def process():
    return ticks(f"/proc/{pid}/stat")
def threads():  # per thread: its name and its ticks; one that ended meanwhile is left out
    seen = {}
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(task + "/comm") as f:
                seen[int(os.path.basename(task))] = (f.read().strip(), ticks(task + "/stat"))
        except OSError:
            pass
    return seen
c0, k0, t0 = process(), threads(), time.monotonic()
time.sleep(seconds)
c1, k1, t1 = process(), threads(), time.monotonic()
def pct(n):
    return 100.0 * n / tick / (t1 - t0)
window = worker = others = 0
workers = 0
for tid, (name, after) in k1.items():
    used = after - k0.get(tid, (name, 0))[1]  # a thread started meanwhile counts from 0
    if tid == pid:
        window += used
    elif name == "dorvish-worker":
        worker += used
        workers += 1
    else:
        others += used
worker_text = f"{pct(worker):.1f}" if workers else "-"
print(f"{pct(c1 - c0):.1f} {pct(window):.1f} {worker_text} {pct(others):.1f}")
PY
}

# Runs one case: CASE-NAME WAIT EXECUTABLE [ARGS...], WAIT the seconds of settling.
run_case() {
  local name=$1 wait=$2 exe=$3
  shift 3
  "$exe" "$@" >"$dir/$name.out" 2>&1 &
  local app=$!
  pids+=($app)
  if $jack_case; then
    have_port "KV Dorvish:inport 1" ||
      { echo "cpu_share: $name: no JACK inputs of KV Dorvish: $(lsp | tr '\n' ' '); the app said: $(tail -5 "$dir/$name.out")" >&2
        exit 1; }
  fi
  if [ "$name" = dorvish-tones ] || [ "$name" = dorvish-five ]; then
    connect jack_simple_client:output1 "KV Dorvish:inport 0"
    connect jack_simple_client:output2 "KV Dorvish:inport 1"
  fi
  sleep "$wait"
  kill -0 $app 2>/dev/null || { echo "cpu_share: $name: the app ended: $(cat "$dir/$name.out")" >&2; exit 1; }
  # A build without its faces draws its labels in a stand-in, which costs otherwise: its share
  # would not compare with a build that has them.
  if grep -q 'stands in for missing faces' "$dir/$name.out"; then
    echo "cpu_share: $name: $exe draws with stand-in faces (its Resources folder lacks them:" \
      "third_party/fonts missing from its checkout): $(grep -m1 'stands in' "$dir/$name.out")" >&2
    exit 1
  fi
  local figures pct window worker others
  figures=$(share $app) || { echo "cpu_share: $name: the app ended while measured" >&2; exit 1; }
  read -r pct window worker others <<<"$figures"
  printf '%-14s %6s %% of one core over %s s | window %s, worker %s, others %s' \
    "$name" "$pct" "$seconds" "$window" "$worker" "$others"
  case $name in
    *-silent)
      if [ "$worker" = - ]; then
        printf ' | goal not judged: no thread named dorvish-worker'
      else
        awk -v p="$pct" -v w="$worker" -v s="$wait" 'BEGIN {
          printf " | after %s s, goal %.1f (worker + 1.5): %s", s, w + 1.5, p <= w + 1.5 ? "met" : "over" }'
      fi ;;
  esac
  printf '\n'
  stop $app
}

# The layouts of the cases with more than SPECTRUM, as the session file holds them.
five_layout="T:H(V(0@0.5000,6@0.5000)@0.6000,V(1@0.3333,2@0.3333,7@0.3333)@0.4000);max=-1"
stereo_layout="T:H(V(4@0.5000,5@0.5000)@0.6000,V(9@0.5000,3@0.5000)@0.4000);max=-1"

for c in "${cases[@]}"; do
  jack_case=false
  case $c in
    dorvish-rest)
      fresh_dorvish
      run_case "$c" "$settle" "$dorvish" --no-io ;;
    ambrit-rest)
      run_case "$c" "$settle" "$ambrit" --no-io ;;
    dorvish-tones|dorvish-silent|dorvish-five|five-silent|stereo-silent)
      start_jack
      fresh_dorvish
      case $c in
        dorvish-five|five-silent) session_with_layout "$five_layout" ;;
        stereo-silent) session_with_layout "$stereo_layout" ;;
      esac
      jack_settings
      jack_case=true
      wait=$settle
      case $c in
        five-silent) wait=${silent_settle:-64} ;;
        *-silent) wait=${silent_settle:-33} ;;
      esac
      run_case "$c" "$wait" "$dorvish" ;;
    vintage-rest)
      fresh_dorvish
      vintage_colours
      run_case "$c" "$settle" "$dorvish" --no-io ;;
    *)
      echo "cpu_share: unknown case $c (dorvish-rest, ambrit-rest, dorvish-tones, dorvish-five, vintage-rest," \
        "dorvish-silent, five-silent, stereo-silent)" >&2
      exit 2 ;;
  esac
done
