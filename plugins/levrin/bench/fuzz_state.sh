#!/usr/bin/env bash
# Fuzzes KV Levrin's state chunk and text (alone and as the engine restores it), and the role detection of track names for SECONDS a target (default 60):
# plugins/levrin/bench/fuzz_state.sh [SECONDS]. Runs scripts/fuzz on just these targets; exit 1 on a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
exec "$root/scripts/fuzz" "${1:-60}" levrin_state levrin_engine_state
