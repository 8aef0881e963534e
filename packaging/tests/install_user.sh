#!/usr/bin/env bash
# scripts/install --user into a fresh home: the nine bundles land in ~/.vst3, where Ardour's
# VST3 scanner finds each; then scripts/uninstall --user takes them away. install_user.sh SOURCE BUILD
set -uo pipefail
src=$1
build=$2
scanner=/usr/lib/ardour7/ardour-vst3-scanner
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"
"$src/scripts/install" --no-build --build "$build" --user >"$work/install.log" 2>&1 ||
  fail "scripts/install --user: $(cat "$work/install.log")"
mapfile -t bundles < <(find "$HOME/.vst3" -mindepth 1 -maxdepth 1 -name '*.vst3' | sort)
[ "${#bundles[@]}" = 9 ] || fail "${#bundles[@]} bundles in ~/.vst3, not 9: ${bundles[*]}"
[ -x "$HOME/.local/bin/strakel-cli" ] || fail "no strakel-cli in ~/.local/bin"
[ ! -e "$HOME/.local/lib/vst3" ] || fail "--user also filled ~/.local/lib/vst3"

if [ ! -x "$scanner" ]; then
  echo "skipped: Ardour's VST3 scanner ($scanner, apt-get install ardour) is not installed; bundles are in place"
  exit 77
fi
# Ardour's programs are not built with the sanitizers and cannot load a module that is; only a
# sanitizer build may take Ardour's refusal of the runtime as a skip, and still checks the uninstall.
sanitized=false
grep -qE '^KV_(SANITIZE|TSAN|FUZZ):BOOL=(ON|1|TRUE|YES)$' "$build/CMakeCache.txt" 2>/dev/null && sanitized=true
refused=
# Ardour trusts its cache only for modules older than the entry, in whole seconds.
find "$HOME/.vst3" -name '*.so' -exec touch -d '-2 seconds' {} +
for bundle in "${bundles[@]}"; do
  name=$(basename "$bundle" .vst3)
  out=$(LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" -v -f "$bundle" 2>&1)
  grep -qF "Found Plugin: $name" <<<"$out" && continue
  if $sanitized && grep -qE 'in static TLS block|runtime does not come first in initial library list' <<<"$out"; then
    refused="$name: $(tail -5 <<<"$out")"
    continue
  fi
  fail "Ardour's scanner did not find $name: $(tail -5 <<<"$out")"
done

"$src/scripts/uninstall" --user >"$work/uninstall.log" 2>&1 || fail "scripts/uninstall --user: $(cat "$work/uninstall.log")"
left=$(find "$HOME/.vst3" "$HOME/.local" ! -type d ! -path "$HOME/.local/share/mime/*" ! -name mimeinfo.cache ! -name icon-theme.cache)
[ -z "$left" ] || fail "left after uninstall --user: $left"
if [ -n "$refused" ]; then
  echo "skipped: Ardour cannot load a sanitizer-built module (uninstall left nothing): $refused"
  exit 77
fi
echo "install --user: Ardour's scanner found all ${#bundles[@]} plug-ins in ~/.vst3; uninstall left nothing"
