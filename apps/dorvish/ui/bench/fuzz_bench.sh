#!/usr/bin/env bash
# Fuzzes KV Dorvish's colours.cfg, my-colours.cfg and presets.cfg readers for SECONDS a target
# (default 60): apps/dorvish/ui/bench/fuzz_bench.sh [SECONDS]. Exit 1 on a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
exec "$root/scripts/fuzz" "${1:-60}" dorvish_colours dorvish_saved_colours dorvish_presets
