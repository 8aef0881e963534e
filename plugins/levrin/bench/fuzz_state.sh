#!/usr/bin/env bash
# Fuzzes KV Levrin's state chunk and text, and the role detection of track names for SECONDS (default 60):
# plugins/levrin/bench/fuzz_state.sh [SECONDS]. Builds the one target with clang into
# build-fuzz/, writes its seeds, runs it; exit 1 on a finding (kept in build-fuzz/fuzz-findings/).
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
seconds=${1:-60}
if ! command -v clang++ >/dev/null; then
  echo "skipped: clang is missing (apt-get install clang)"
  exit 77
fi
build=$root/build-fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" \
  -DKV_FUZZ=ON -DKV_TESTS=OFF -DKV_BENCH=OFF >/dev/null
cmake --build "$build" --target levrin_state --parallel 3 >/dev/null
corpus=$build/fuzz-corpus/levrin_state
findings=$build/fuzz-findings/levrin_state
mkdir -p "$corpus" "$findings"
KV_FUZZ_WRITE_SEEDS=$corpus "$build/fuzz/levrin_state"
if "$build/fuzz/levrin_state" -max_total_time="$seconds" -artifact_prefix="$findings/" "$corpus" 2>"$build/levrin_state.log"; then
  grep -E "^#[0-9]+.*DONE" "$build/levrin_state.log" | tail -1 || true
  echo "levrin_state: no finding in $seconds s"
else
  tail -30 "$build/levrin_state.log"
  echo "levrin_state: finding kept in $findings"
  exit 1
fi
