#!/usr/bin/env bash
# Fuzzes KV Parvane's state restore and the check in front of JUCE's wrapper for SECONDS a target
# (default 60): notes/plugin/bench/fuzz.sh [SECONDS]. Runs scripts/fuzz on the two targets; exit 1 on a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
KV_FUZZ_ARGS="-max_len=65536 ${KV_FUZZ_ARGS:-}" exec "$root/scripts/fuzz" "${1:-60}" parvane_state parvane_wrapper_state
