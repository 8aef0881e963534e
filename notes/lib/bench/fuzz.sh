#!/usr/bin/env bash
# Fuzzes the notes library's readers of outside bytes: notes/lib/bench/fuzz.sh [SECONDS]
# (default 60 a target). Builds the notes_* libFuzzer targets of fuzz/ with clang
# (-fsanitize=fuzzer,address,undefined) into build-fuzz/, seeds each from the test fixtures'
# byte layouts, runs each for SECONDS and prints executions and findings. Findings (crashes,
# leaks, hangs over 10 s, properties that failed) are kept in build-fuzz/fuzz-findings/<target>/.
# Exit 1 on any finding. Not part of the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: notes/lib/bench/fuzz.sh [SECONDS]   (a whole number of seconds, 1 or more)" >&2
  exit 2
fi
if ! command -v clang++ >/dev/null; then
  echo "fuzz: skipped: clang is missing (apt-get install clang)"
  exit 0
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
  echo "fuzz: skipped: clang has no libFuzzer runtime (apt-get install libclang-rt-dev)"
  exit 0
fi

build=$root/build-fuzz
targets=(notes_legacy_states notes_value_tree notes_rtf notes_daw_projects notes_album_json)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" \
  -DKV_FUZZ=ON -DKV_TESTS=OFF -DKV_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" --parallel "${KV_FUZZ_JOBS:-4}"

run_one() {
  local name=$1 build=$2 seconds=$3
  local work=$build/fuzz-corpus/$name findings=$build/fuzz-findings/$name
  rm -rf "$work/seeds" "$findings"
  mkdir -p "$work/seeds" "$work/corpus" "$findings"
  if ! KV_FUZZ_WRITE_SEEDS=$work/seeds "$build/fuzz/$name" >"$work/seeds.log" 2>&1; then
    echo "$name 0 seeds-failed"
    return
  fi
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$findings/" "$work/corpus" "$work/seeds" \
    >"$work/run.log" 2>&1 || true
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/run.log" | tail -1)
  echo "$name ${execs:-0} $(find "$findings" -type f | wc -l)"
}
export -f run_one

echo "fuzz: ${#targets[@]} notes targets, $seconds s each"
results=$(printf '%s\n' "${targets[@]}" | xargs -P "${KV_FUZZ_JOBS:-4}" -I{} bash -c 'run_one "$@"' _ {} "$build" "$seconds")
status=0
printf '%-24s %14s %s\n' target executions findings
while read -r name execs found; do
  printf '%-24s %14s %s\n' "$name" "$execs" "$found"
  if [ "$found" != 0 ]; then
    status=1
    [ "$found" = seeds-failed ] && echo "  seeds: $build/fuzz-corpus/$name/seeds.log" ||
      find "$build/fuzz-findings/$name" -type f -printf '  %p\n'
  fi
done < <(sort <<<"$results")
exit $status
