#!/usr/bin/env bash
# Fuzzes the drum-model archive reader (64 MB allocation limit) for SECONDS a target (default 120):
# plugins/skarn/bench/fuzz_archive.sh [SECONDS]. Runs scripts/fuzz on just these targets; exit 1 on a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
KV_FUZZ_ARGS="-malloc_limit_mb=64 ${KV_FUZZ_ARGS:-}" exec "$root/scripts/fuzz" "${1:-120}" skarn_archive_fuzz
