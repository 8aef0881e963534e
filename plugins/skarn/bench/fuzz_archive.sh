#!/usr/bin/env bash
# Fuzzes the drum-model archive reader for SECONDS (default 120) under ASan and UBSan with a
# 64 MB allocation limit, seeded with archives of every version. Exit 1 on any finding.
# plugins/skarn/bench/fuzz_archive.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
seconds=${1:-120}
if ! command -v clang++ >/dev/null; then
  echo "fuzz_archive: skipped: clang is missing"
  exit 77
fi
build=$root/build-fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" \
  -DKV_FUZZ=ON -DKV_TESTS=OFF -DKV_BENCH=OFF >/dev/null
cmake --build "$build" --target skarn_archive_fuzz --parallel 3
work=$build/fuzz-findings/skarn_archive
mkdir -p "$work/corpus" "$work/seeds"
KV_FUZZ_WRITE_SEEDS="$work/seeds" "$build/fuzz/skarn_archive_fuzz"
"$build/fuzz/skarn_archive_fuzz" -max_total_time="$seconds" -malloc_limit_mb=64 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" "$work/corpus" "$work/seeds"
