#!/usr/bin/env bash
# The remote page's pure logic under node's own test runner.
set -uo pipefail
web=$1
command -v node >/dev/null || { echo "skipped: node is missing (Debian nodejs)"; exit 77; }
cd "$web" && node --test logic.test.js
