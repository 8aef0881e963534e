#!/usr/bin/env bash
# Fuzzes Ambrit's readers of stored state: the state chunk, preset and filter texts, settings for SECONDS a target (default 30):
# apps/ambrit/engine/bench/ambrit_fuzz.sh [SECONDS]. Runs scripts/fuzz on just these targets; exit 1 on a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
exec "$root/scripts/fuzz" "${1:-30}" ambrit_state_chunk ambrit_preset_text ambrit_settings
