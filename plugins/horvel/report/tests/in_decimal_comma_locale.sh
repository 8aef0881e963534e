#!/bin/sh
# Runs a test binary's locale cases under de_DE.UTF-8 (decimal comma); skips when that
# locale is not installed, so a missing locale never passes as a comparison.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "skipped: the de_DE.UTF-8 locale is not installed"
  exit 77
fi
LC_ALL=de_DE.UTF-8 exec "$1" --gtest_filter="$2"
