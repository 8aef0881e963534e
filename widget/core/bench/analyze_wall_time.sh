#!/usr/bin/env bash
# Prints the wall time of tamsel-analyze on a 10-minute stereo 48 kHz 16-bit WAV (pink
# noise with a slow level swing, so every reading has work to do). Not a test.
# Usage: widget/core/bench/analyze_wall_time.sh [build folder] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
tool=$build/bin/tamsel-analyze
[ -x "$tool" ] || cmake --build "$build" --target tamsel-analyze >/dev/null
command -v sox >/dev/null || { echo "sox is missing (scripts/packages/widget.txt)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wav=$work/ten-minutes.wav
sox -D -n -r 48000 -c 2 -b 16 "$wav" synth 600 pinknoise tremolo 0.05 60 gain -14
echo "file: 10 min, 2 ch, 48000 Hz, 16-bit WAV ($(stat -c %s "$wav") bytes); $(nproc) cores"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
times=()
for ((i = 1; i <= runs; i++)); do
  start=$(date +%s.%N)
  read -r user sys < <( { /usr/bin/env time -f '%U %S' "$tool" "$wav" >"$work/reply.json"; } 2>&1 | tail -1)
  end=$(date +%s.%N)
  t=$(echo "$end - $start" | bc -l)
  times+=("$t")
  printf 'run %d: %.2f s wall, %.2f s CPU\n' "$i" "$t" "$(echo "$user + $sys" | bc -l)"
done
best=$(printf '%s\n' "${times[@]}" | sort -n | head -1)
printf 'tamsel-analyze wall time, best of %d: %.2f s\n' "$runs" "$best"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print("integrated %.2f LUFS, LRA %.2f LU, true peak %.2f dBTP, %d curve values" % (d["integrated"], d["lra"], d["true_peak"], len(d["curve"])))' "$work/reply.json"
