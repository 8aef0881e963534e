#!/usr/bin/env bash
# ambrit_probe preset and session from the shell: a preset file printed back in its own text
# (and a refused one with exit 1); a referencing session of sox-made pink noise whose gains
# follow the matching rule from what "read" measures, and whose heard stretches of A and B
# come out equally loud. Usage: probe_session_test.sh PROBE
set -euo pipefail
probe=$1
if ! command -v sox >/dev/null; then
  echo "skipped: sox is not installed (Debian package sox)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

printf 'kelvane-ambrit-preset 3\r\na=/m/mix.wav\r\ncues=1.5 x\r\ntrim=0.25 -1\r\noffset=nan|/m/b.wav\r\n' >"$work/p.ampreset"
out=$(LC_ALL=de_DE.UTF-8 "$probe" preset "$work/p.ampreset")
grep -qx 'kelvane-ambrit-preset 1' <<<"$out" || fail "magic: $out"
grep -qx 'a=/m/mix.wav' <<<"$out" || fail "a: $out"
grep -qx 'cues=1.5 -1 -1 -1' <<<"$out" || fail "cues: $out"
grep -qx 'trim=0.25 -1' <<<"$out" || fail "trim: $out"
grep -qx 'offset=0|/m/b.wav' <<<"$out" || fail "a non-finite offset reads as 0: $out"
printf 'not a preset\n' >"$work/bad.ampreset"
set +e
"$probe" preset "$work/bad.ampreset" >/dev/null
status=$?
set -e
[ "$status" = 1 ] || fail "exit status $status for a refused preset"

sox -n -r 48000 -c 2 "$work/a.wav" synth 8 pinknoise gain -n -3
sox -n -r 44100 -c 2 "$work/b.wav" synth 8 pinknoise gain -n -15
value() { sed -n "s/^$2=//p" <<<"$1"; }
ra=$("$probe" read "$work/a.wav" --rate 48000)
rb=$("$probe" read "$work/b.wav" --rate 48000)
out=$(LC_ALL=de_DE.UTF-8 "$probe" session "$work/a.wav" "$work/b.wav" --referencing)
echo "$out"
grep -q ',' <<<"$out" && fail "a comma in the numbers: $out"
[ "$(value "$out" selected)" = 1 ] || fail "B not selected: $out"
[ "$(value "$out" offset)" = 0 ] || fail "referencing aligns nothing: $out"
awk -v ia="$(value "$ra" integrated)" -v ib="$(value "$rb" integrated)" -v tp="$(value "$rb" truePeak)" \
    -v ga="$(value "$out" gainA_db)" -v gb="$(value "$out" gainB_db)" -v at="$(value "$out" attenuation_db)" '
  function abs(x) { return x < 0 ? -x : x }
  BEGIN {
    g = ia - ib; if (g > 24) g = 24; if (g < -24) g = -24
    p = tp + g; att = -1 - p; if (att > 0) att = 0
    printf "expected gainA_db=%.4f gainB_db=%.4f attenuation_db=%.4f\n", att, att + g, att
    exit !(abs(ga - att) < 0.01 && abs(gb - (att + g)) < 0.01 && abs(at - att) < 0.01)
  }' || fail "gains do not follow the rule: $out"
awk -v a="$(value "$out" heardA_lufs)" -v b="$(value "$out" heardB_lufs)" \
    'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d < 0.3) }' || fail "heard stretches differ: $out"
echo "ok"
