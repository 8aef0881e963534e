#!/usr/bin/env bash
# scripts/install --prefix into a fresh folder, the folder moved elsewhere, then every program
# run from there with the build and source folders hidden (a private mount namespace lays an
# empty folder over each), then scripts/uninstall. install_prefix.sh SOURCE BUILD
set -uo pipefail
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$src/scripts/install" --no-build --build "$build" --prefix "$work/first" >"$work/install.log" 2>&1 ||
  fail "scripts/install: $(cat "$work/install.log")"
mv "$work/first" "$work/prefix"
prefix=$work/prefix

# Nothing installed names the build or the source folder. A sanitizer build's error reports name
# the source files it was compiled from; those names are no dependency and are let through there.
sanitized=false
grep -qE '^KV_(SANITIZE|TSAN):BOOL=(ON|1|TRUE|YES)$' "$build/CMakeCache.txt" 2>/dev/null && sanitized=true
if hits=$(grep -rlF -e "$build" -e "$src/" "$prefix"); then
  $sanitized || fail "installed files name the build or source folder: $hits"
  names=$(while read -r f; do strings -a "$f" | grep -F -e "$build" -e "$src/" | sed "s|^|$f: |"; done <<<"$hits" |
    grep -vE '\.(c|cc|cpp|cxx|h|hh|hpp|inc|ipp)$')
  [ -z "$names" ] || fail "installed files name the build or source folder: $names"
fi

# The screenshots the built apps take, for comparison: an app that missed its faces would draw
# with DejaVu instead. Each run starts from a home of its own, as a first start draws alike.
export HOME=$work/home TMPDIR=$work
unset DISPLAY WAYLAND_DISPLAY XDG_CONFIG_HOME
mkdir -p "$HOME" "$work/built" "$work/installed"
for app in kv-strakel kv-ambrit kv-dorvish; do
  mkdir -p "$work/built/$app-home"
  HOME=$work/built/$app-home "$build/bin/$app" --no-io --screenshot "$work/built/$app.png" >/dev/null 2>&1 ||
    fail "the built $app took no screenshot"
done
python3 - "$work/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<hh", v, v) for v in
                  (int(8000 * math.sin(2 * math.pi * 1000 * n / 48000)) for n in range(48000 * 2))))
PY
printf '<REAPER_PROJECT 0.1 "7.0/linux-x86_64" 1700000000\n  <TRACK\n    NAME "Bass"\n    <NOTES 0 2\n      |Reaper Bass\n    >\n  >\n>\n' >"$work/song.rpp"

cat >"$work/inside.sh" <<'INNER'
#!/usr/bin/env bash
# Runs with the build and source folders hidden; $1 is the prefix, $2 the work folder (HOME and
# TMPDIR lie in it).
set -uo pipefail
prefix=$1 work=$2
fail() { echo "FAIL: $*"; exit 1; }
export PATH="$prefix/bin:/usr/bin:/bin"
for app in kv-strakel kv-ambrit kv-dorvish; do
  mkdir -p "$work/installed/$app-home"
  HOME=$work/installed/$app-home "$app" --no-io --screenshot "$work/installed/$app.png" >"$work/$app.log" 2>&1 ||
    fail "installed $app: $(cat "$work/$app.log")"
done
tamsel-analyze "$work/tone.wav" >"$work/analyze.json" 2>"$work/analyze.err" || fail "tamsel-analyze: $(cat "$work/analyze.err")"
grep -q '"integrated"' "$work/analyze.json" || fail "tamsel-analyze printed no integrated loudness: $(cat "$work/analyze.json")"
kv-parvane-preview "$work/song.rpp" >"$work/page.html" 2>"$work/preview.err" || fail "kv-parvane-preview: $(cat "$work/preview.err")"
grep -q 'Reaper Bass' "$work/page.html" || fail "the preview page lacks the track's note"
strakel-cli scan --catalog "$work/catalog.tsv" >"$work/scan.out" 2>"$work/scan.err" || fail "strakel-cli scan: $(cat "$work/scan.err")"
strakel-cli list --catalog "$work/catalog.tsv" >"$work/list.out" || fail "strakel-cli list"
for bundle in "$prefix"/lib/vst3/*.vst3; do
  grep -qF "$bundle" "$work/list.out" || fail "strakel-cli scan did not find $bundle: $(cat "$work/scan.err")"
done
plugin-validate "$prefix/lib/vst3/KV Orvane.vst3" >"$work/validate.log" 2>&1 || fail "plugin-validate: $(tail -5 "$work/validate.log")"
plugin-reload "$prefix/lib/vst3/KV Orvane.vst3" --rounds 2 >"$work/reload.log" 2>&1 || fail "plugin-reload: $(tail -5 "$work/reload.log")"
echo "ran from $prefix: $(ls "$prefix/bin" | tr '\n' ' ')"
INNER
chmod +x "$work/inside.sh"
if unshare -rm true 2>/dev/null; then
  # The work folder may lie inside the build folder (a test's TMPDIR does): it is laid over /tmp
  # first, so it stays in sight when the build folder goes. A checkout under /tmp is gone from
  # sight with that already, and has nothing left to cover.
  unshare -rm bash -c 'mount --bind "$1" /tmp && for d in "$2" "$3"; do
      [ ! -e "$d" ] || mount -t tmpfs none "$d" || exit 1; done &&
    HOME=/tmp/home TMPDIR=/tmp exec /tmp/inside.sh /tmp/prefix /tmp' _ "$work" "$build" "$src" || exit 1
else
  echo "note: no private mount namespace here; the build folder stays visible (checked by name only)"
  "$work/inside.sh" "$prefix" "$work" || exit 1
fi
for app in kv-strakel kv-ambrit kv-dorvish; do
  cmp -s "$work/built/$app.png" "$work/installed/$app.png" ||
    fail "installed $app draws other pixels than the built one (its faces not found?)"
done

# Every bundle, entry, icon and file type is where it belongs.
[ "$(ls -d "$prefix"/lib/vst3/*.vst3 | wc -l)" = 9 ] || fail "not nine bundles in lib/vst3: $(ls "$prefix/lib/vst3")"
entries=0
for entry in "$prefix"/share/applications/*.desktop; do
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate $entry: $out"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [[ $exec_name != */* && -x "$prefix/bin/$exec_name" ]] || fail "$entry starts $exec_name, not a program of bin/"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$entry: no icon $icon"
  xmllint --noout "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" || fail "icon $icon is no valid SVG"
  entries=$((entries + 1))
done
[ "$entries" = 6 ] || fail "$entries desktop entries installed, not 6"
[ -f "$prefix/share/mime/packages/kv-parvane-projects.xml" ] || fail "the project file types are missing"

# scripts/uninstall leaves no file behind, and none of the suite's folders.
"$src/scripts/uninstall" --prefix "$prefix" >"$work/uninstall.log" 2>&1 || fail "scripts/uninstall: $(cat "$work/uninstall.log")"
left=$(find "$prefix" ! -type d)
[ -z "$left" ] || fail "left after uninstall: $left"
left=$(find "$prefix" -type d \( -name '*.vst3' -o -name 'kelvane-audio' \))
[ -z "$left" ] || fail "folders left after uninstall: $left"
echo "install: $entries entries, 9 bundles, programs ran from a moved prefix without the build; uninstall left nothing"
