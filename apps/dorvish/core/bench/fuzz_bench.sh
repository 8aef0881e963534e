#!/usr/bin/env bash
# Fuzzes KV Dorvish's state chunk reader and layout text for SECONDS a target (default 60):
# apps/dorvish/core/bench/fuzz_bench.sh [SECONDS]. Runs scripts/fuzz on just these targets; exit 1 on a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
exec "$root/scripts/fuzz" "${1:-60}" dorvish_state dorvish_layout_text
