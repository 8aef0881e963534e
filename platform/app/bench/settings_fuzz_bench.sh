#!/usr/bin/env bash
# Fuzzes the apps' settings.ini reader for SECONDS a target (default 60):
# platform/app/bench/settings_fuzz_bench.sh [SECONDS]. Runs scripts/fuzz on just these targets; exit 1 on a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
exec "$root/scripts/fuzz" "${1:-60}" app_settings_ini
