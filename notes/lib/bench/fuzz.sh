#!/usr/bin/env bash
# Fuzzes the notes library's readers of outside bytes for SECONDS a target (default 60):
# notes/lib/bench/fuzz.sh [SECONDS]. Runs scripts/fuzz on just these targets; exit 1 on a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
KV_FUZZ_ARGS="-max_len=65536 ${KV_FUZZ_ARGS:-}" exec "$root/scripts/fuzz" "${1:-60}" notes_legacy_states notes_value_tree notes_rtf notes_daw_projects notes_album_json notes_preview_page
