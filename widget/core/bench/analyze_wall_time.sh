#!/usr/bin/env bash
# Wall time of tamsel-analyze against ffmpeg's loudness filter with true peak
# (ffmpeg -af ebur128=peak=true -f null -) on a 10-minute stereo 48 kHz 24-bit WAV of pink
# noise with a slow level swing, pinned to two cores (taskset -c 0,1) and on all cores,
# plus the peak resident memory of tamsel-analyze and both programs' CPU time. Best of several
# runs each. Not a test.
# Usage: widget/core/bench/analyze_wall_time.sh [build folder] [runs]
# KV_BENCH_CORES picks the two cores (default 0,1), for a machine whose first cores are busy.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
cores=${KV_BENCH_CORES:-0,1}
tool=$build/bin/tamsel-analyze
[ -x "$tool" ] || cmake --build "$build" --target tamsel-analyze >/dev/null
for t in sox ffmpeg taskset bc; do
  command -v "$t" >/dev/null || { echo "$t is missing (scripts/packages/widget.txt)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wav=$work/ten-minutes.wav
sox -D -n -r 48000 -c 2 -b 24 "$wav" synth 600 pinknoise tremolo 0.05 60 gain -14
echo "file: 10 min, 2 ch, 48000 Hz, 24-bit WAV ($(stat -c %s "$wav") bytes); $(nproc) cores"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# best_of PREFIX... -- COMMAND...: prints the best wall time in seconds over $runs runs
# and leaves the largest peak resident memory (KiB) of those runs in $work/rss and the
# least CPU time (user + system seconds, all threads) in $work/cpu. On a busy machine the
# CPU times compare more steadily than the wall times.
best_of() {
  local prefix=() best="" rss=0 cpu=""
  while [ "$1" != "--" ]; do prefix+=("$1"); shift; done
  shift
  for ((i = 1; i <= runs; i++)); do
    local start end t m c
    start=$(date +%s.%N)
    "${prefix[@]}" /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt"
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    m=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    c=$(sed -n 's/.*\(User\|System\) time (seconds): //p' "$work/time.txt" | paste -sd+ | bc -l)
    ((m > rss)) && rss=$m
    if [ -z "$best" ] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
    if [ -z "$cpu" ] || (($(echo "$c < $cpu" | bc -l))); then cpu=$c; fi
  done
  echo "$rss" >"$work/rss"
  echo "$cpu" >"$work/cpu"
  echo "$best"
}

report() {  # label, prefix words...
  local label=$1
  shift
  local ours theirs rss ourCpu theirCpu
  ours=$(best_of "$@" -- "$tool" "$wav")
  rss=$(cat "$work/rss")
  ourCpu=$(cat "$work/cpu")
  cp "$work/out.txt" "$work/reply.json"
  theirs=$(best_of "$@" -- ffmpeg -nostdin -hide_banner -nostats -i "$wav" -af ebur128=peak=true -f null -)
  theirCpu=$(cat "$work/cpu")
  cp "$work/err.txt" "$work/ffmpeg.txt"
  printf '%-12s tamsel-analyze %.2f s, ffmpeg %.2f s, ratio %.2f; tamsel-analyze peak resident memory %.1f MiB\n' \
    "$label:" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)" "$(echo "$rss / 1024" | bc -l)"
  printf '%-12s CPU time: tamsel-analyze %.2f s, ffmpeg %.2f s, ratio %.2f\n' \
    "" "$ourCpu" "$theirCpu" "$(echo "$ourCpu / $theirCpu" | bc -l)"
}

echo "best of $runs runs each; two cores are $cores"
report "two cores" taskset -c "$cores"
report "all cores" env
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print("tamsel-analyze: integrated %.2f LUFS, LRA %.2f LU, true peak %.2f dBTP, %d curve values" % (d["integrated"], d["lra"], d["true_peak"], len(d["curve"])))' "$work/reply.json"
echo "ffmpeg:         $(grep -E '^ +(I|LRA|Peak):' "$work/ffmpeg.txt" | tr -s ' ' | tr '\n' ',' | sed 's/,$//')"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
