#!/usr/bin/env bash
# Wall time of "strakel-cli reference" for every page with the default fixture (a saturator),
# the whole program run included: start, measurement, report written to a file.
#   measure/cli/bench/reference_times.sh [path/to/strakel-cli] [runs per page, default 5]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
cli=${1:-$root/build/bin/strakel-cli}
runs=${2:-5}
if [ ! -x "$cli" ]; then
  echo "No strakel-cli at $cli: build it first (cmake --build build --target strakel-cli)" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

now() { date +%s%N; }
printf '%-10s %10s %10s %10s  (%d runs, %s)\n' page min_ms median_ms max_ms "$runs" "$(nproc) cores"
for page in frequency harmonics impulse dynamics pretest reverb aliasing; do
  times=()
  for ((i = 0; i < runs; i++)); do
    start=$(now)
    "$cli" reference --page "$page" --out "$scratch/$page.csv" 2>/dev/null
    end=$(now)
    times+=($(((end - start) / 1000)))
  done
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  median=${sorted[$((runs / 2))]}
  awk -v p="$page" -v a="${sorted[0]}" -v m="$median" -v z="${sorted[$((runs - 1))]}" \
    'BEGIN { printf "%-10s %10.1f %10.1f %10.1f\n", p, a / 1000, m / 1000, z / 1000 }'
done
