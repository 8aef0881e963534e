#!/usr/bin/env bash
# KV Pausanne Link's figures and bounded fuzzing. Not a test.
#   1. build/bench/pausanne_bench: median editor frame (goal under 8 ms) and one controller
#      tick that reads a 1 KiB status file (goal under 0.2 ms).
#   2. The libFuzzer targets pausanne_status (ParseStatus) and pausanne_state
#      (UnserializeState), built with clang into build-fuzz/ and run SECONDS each from the
#      seeds they write themselves; findings land in build-fuzz/fuzz-findings/<target>/.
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
if ! command -v clang++ >/dev/null ||
   ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
  echo "fuzz: skipped: clang with libFuzzer is missing (apt-get install clang libclang-rt-dev)"
  exit 0
fi
fuzz=$root/build-fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -G Ninja "${launcher[@]}" -DKV_FUZZ=ON -DKV_TESTS=OFF -DKV_BENCH=OFF >/dev/null
cmake --build "$fuzz" --target pausanne_status pausanne_state --parallel "${KV_JOBS:-$(nproc)}" >/dev/null
status=0
for name in pausanne_status pausanne_state; do
  work=$fuzz/fuzz-corpus/$name findings=$fuzz/fuzz-findings/$name
  rm -rf "$work/seeds" "$findings"
  mkdir -p "$work/seeds" "$work/corpus" "$findings"
  KV_FUZZ_WRITE_SEEDS=$work/seeds "$fuzz/fuzz/$name" >"$work/seeds.log" 2>&1
  "$fuzz/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work/corpus" "$work/seeds" >"$work/run.log" 2>&1 || true
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/run.log" | tail -1)
  found=$(find "$findings" -type f | wc -l)
  printf '%-18s %12s executions, %s findings\n' "$name" "${execs:-0}" "$found"
  [ "$found" = 0 ] || status=1
done
exit $status
