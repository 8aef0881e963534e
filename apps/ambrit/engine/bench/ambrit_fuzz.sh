#!/usr/bin/env bash
# Fuzzes Ambrit's readers of stored state for a bounded time: the state chunk, preset and
# filter text, and the settings file. apps/ambrit/engine/bench/ambrit_fuzz.sh [SECONDS]
# (default 30 a target). Builds only these targets with clang into build-fuzz/ (as scripts/fuzz
# does), writes each target's seeds, runs the targets one after another and prints executions
# and findings. Exit 1 on any finding; exit 0 with a note when clang or libFuzzer is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
seconds=${1:-30}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: ambrit_fuzz.sh [SECONDS]" >&2
  exit 2
fi
if ! command -v clang++ >/dev/null ||
   ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
  echo "ambrit fuzz: skipped: clang with libFuzzer is missing (apt-get install clang libclang-rt-dev)"
  exit 0
fi
build=$root/build-fuzz
targets=(ambrit_state_chunk ambrit_preset_text ambrit_settings)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" \
  -DKV_FUZZ=ON -DKV_TESTS=OFF -DKV_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" --parallel 3

status=0
printf '%-24s %14s %s\n' target executions findings
for name in "${targets[@]}"; do
  work=$build/fuzz-corpus/$name
  findings=$build/fuzz-findings/$name
  rm -rf "$work/seeds" "$findings"
  mkdir -p "$work/seeds" "$work/corpus" "$findings"
  if ! KV_FUZZ_WRITE_SEEDS=$work/seeds "$build/fuzz/$name" >"$work/seeds.log" 2>&1; then
    echo "$name: writing seeds failed ($work/seeds.log)"
    status=1
    continue
  fi
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -close_fd_mask=1 -artifact_prefix="$findings/" "$work/corpus" "$work/seeds" >"$work/run.log" 2>&1 || true
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/run.log" | tail -1)
  found=$(find "$findings" -type f | wc -l)
  printf '%-24s %14s %s\n' "$name" "${execs:-0}" "$found"
  if [ "$found" != 0 ]; then
    status=1
    find "$findings" -type f -printf '  %p\n'
  fi
done
exit $status
