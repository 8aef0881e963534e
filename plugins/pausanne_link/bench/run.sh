#!/usr/bin/env bash
# KV Pausanne Link's figures and bounded fuzzing. Not a test.
#   1. build/bench/pausanne_bench: median editor frame (goal under 8 ms) and one controller
#      tick that reads a 1 KiB status file (goal under 0.2 ms).
#   2. scripts/fuzz on the pausanne targets, pausanne_status (ParseStatus) and pausanne_state
#      (UnserializeState) for SECONDS each; findings land in build-fuzz/fuzz-findings/<target>/.
# Usage: plugins/pausanne_link/bench/run.sh [build folder] [SECONDS]   (default build/, 30 s);
# KV_JOBS limits the build jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$root/build}
seconds=${2:-30}

cmake -S "$root" -B "$build" -DKV_BENCH=ON >/dev/null
cmake --build "$build" --target pausanne_bench --parallel "${KV_JOBS:-$(nproc)}" >/dev/null
echo "== editor frame and tick ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
"$build/bench/pausanne_bench" --benchmark_format=console 2>/dev/null | grep -E 'median|^Benchmark|^-' || true
echo "goals: DrawEditor median under 8 ms, TickWithStatusFile median under 200 us"

echo "== fuzzing, $seconds s a target"
exec "$root/scripts/fuzz" "$seconds" pausanne
