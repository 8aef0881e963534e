#!/usr/bin/env bash
# The engine's tests check that numbers stay locale-independent under a German LC_NUMERIC;
# Debian images ship without generated locales, so make de_DE.UTF-8 once.
set -euo pipefail
if locale -a 2>/dev/null | grep -qix 'de_DE\.utf8'; then
  exit 0
fi
command -v localedef >/dev/null || exit 0
sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
$sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || echo "setup: could not generate de_DE.UTF-8" >&2
exit 0
