#!/usr/bin/env bash
# Fuzzes KV Cohera's state chunk and the track-name grouping for SECONDS a target (default 60):
# plugins/cohera/bench/fuzz_state.sh [SECONDS]. Runs scripts/fuzz on just these targets; exit 1 on a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
exec "$root/scripts/fuzz" "${1:-60}" cohera_state
