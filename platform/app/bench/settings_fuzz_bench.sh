#!/usr/bin/env bash
# Fuzzes the settings.ini reader for a bounded time and prints what it did:
#   platform/app/bench/settings_fuzz_bench.sh [SECONDS]   (default 30)
# Builds the one libFuzzer target (clang, address and undefined-behaviour sanitizers) into
# build-fuzz/, seeds it with files the project's own writer makes, runs it, and prints
# executions, executions per second, corpus size and findings. Exit 1 on any finding; exit 0
# with "skipped" and the reason when clang or its libFuzzer runtime is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
seconds=${1:-30}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [SECONDS]   (a whole number of seconds, 1 or more)" >&2
  exit 2
fi
if ! command -v clang++ >/dev/null; then
  echo "settings fuzz: skipped: clang is missing (apt-get install clang)"
  exit 0
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
  echo "settings fuzz: skipped: clang has no libFuzzer runtime (apt-get install libclang-rt-dev)"
  exit 0
fi
build=$root/build-fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" \
  -DKV_FUZZ=ON -DKV_TESTS=OFF -DKV_BENCH=OFF >/dev/null
mkdir -p "$build"
if ! cmake --build "$build" --target app_settings_ini --parallel 4 >"$build/app_settings_ini-build.log" 2>&1; then
  tail -20 "$build/app_settings_ini-build.log" >&2
  exit 1
fi

name=app_settings_ini
work=$build/fuzz-corpus/$name
findings=$build/fuzz-findings/$name
rm -rf "$work/seeds" "$findings"
mkdir -p "$work/seeds" "$work/corpus" "$findings"
KV_FUZZ_WRITE_SEEDS=$work/seeds "$build/fuzz/$name" >"$work/seeds.log" 2>&1
"$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$work/corpus" "$work/seeds" >"$work/run.log" 2>&1 || true
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/run.log" | tail -1)
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/run.log" | tail -1)
found=$(find "$findings" -type f | wc -l)
printf '%-20s %12s %14s %8s %8s\n' target executions execs/second corpus findings
printf '%-20s %12s %14s %8s %8s\n' "$name" "${execs:-0}" "${rate:-0}" "$(ls "$work/corpus" | wc -l)" "$found"
if ((found > 0)); then
  echo "findings kept in $findings (log: $work/run.log)"
  exit 1
fi
if [ -z "${execs:-}" ]; then
  echo "the fuzzer did not run (log: $work/run.log)" >&2
  exit 1
fi
