#!/usr/bin/env bash
# Two builds' shares of one core, measured in alternating pairs so that the machine's drift from
# hour to hour falls on both alike: for each case, cpu_share.sh runs build A, then build B, then
# B, A, then A, B ... until N pairs are in.
# Usage: apps/dorvish/bench/ab_pairs.sh --a BUILD_A --b BUILD_B [--pairs N] [--seconds S] [--settle S] CASE...
# N defaults to 10, S (cpu_share.sh's time per run) to its own 10 s, --settle (the silent cases'
# settling) to cpu_share.sh's own; the cases are cpu_share.sh's.
# Prints each pair (A's share, B's, A - B in points of a core), then per case the mean of the
# differences and how many pairs agree with its sign. With A the build without a mechanism and B
# the build with it, a positive mean is what the mechanism saves.
# A benchmark, not a test: no ctest runs it.
set -u
here=$(cd "$(dirname "$0")" && pwd)
usage() { sed -n '5,7p' "$0" >&2; exit 2; }
a='' b='' pairs=10 forward=() cases=()
while [ $# -gt 0 ]; do
  case $1 in
    --a) [ $# -ge 2 ] || usage; a=$2; shift 2 ;;
    --b) [ $# -ge 2 ] || usage; b=$2; shift 2 ;;
    --pairs) [ $# -ge 2 ] || usage; pairs=$2; shift 2 ;;
    --seconds) [ $# -ge 2 ] || usage; forward+=(--seconds "$2"); shift 2 ;;
    --settle) [ $# -ge 2 ] || usage; forward+=(--settle "$2"); shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    -*) echo "ab_pairs: unknown option $1" >&2; usage ;;
    *) cases+=("$1"); shift ;;
  esac
done
[ -n "$a" ] && [ -n "$b" ] && [ ${#cases[@]} -gt 0 ] || usage
[[ $pairs =~ ^[1-9][0-9]*$ ]] || { echo "ab_pairs: --pairs takes a whole number above 0, not '$pairs'" >&2; exit 2; }
for dir in "$a" "$b"; do
  for exe in kv-dorvish kv-ambrit; do
    [ -x "$dir/bin/$exe" ] || { echo "ab_pairs: $dir/bin/$exe is missing (build that folder first)" >&2; exit 2; }
  done
done

# One run of one case on one build: its share, or a message and the end of the script.
share() {
  local out
  out=$("$here/cpu_share.sh" --build "$1" "${forward[@]}" "$2" 2>&1)
  local pct
  pct=$(awk -v c="$2" '$1 == c && $3 == "%" { print $2 }' <<<"$out")
  if [ -z "$pct" ]; then
    echo "ab_pairs: $2 on $1 gave no share: $out" >&2
    exit 1
  fi
  echo "$pct"
}

for c in "${cases[@]}"; do
  diffs=()
  for ((k = 1; k <= pairs; k++)); do
    # Every other pair runs B first: a machine whose load drifts one way over the runs would
    # otherwise favour the build that always runs first.
    if ((k % 2)); then
      pa=$(share "$a" "$c") || exit 1
      pb=$(share "$b" "$c") || exit 1
    else
      pb=$(share "$b" "$c") || exit 1
      pa=$(share "$a" "$c") || exit 1
    fi
    d=$(awk -v x="$pa" -v y="$pb" 'BEGIN { printf "%+.1f", x - y }')
    diffs+=("$d")
    printf '%-14s pair %2d  A %5s %%  B %5s %%  A - B %6s\n' "$c" "$k" "$pa" "$pb" "$d"
  done
  printf '%s\n' "${diffs[@]}" | awk -v c="$c" -v n="$pairs" '
    { d[NR] = $1; sum += $1 }
    END {
      mean = sum / n
      for (i = 1; i <= n; i++) agree += (mean > 0 && d[i] > 0) || (mean < 0 && d[i] < 0)
      printf "%-14s mean A - B %+.2f points of a core, %d of %d pairs agree in sign\n", c, mean, agree, n
    }'
done
