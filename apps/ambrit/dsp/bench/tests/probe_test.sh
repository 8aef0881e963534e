#!/usr/bin/env bash
# ambrit_probe from the shell: a sox-made tone at 44.1 kHz read, brought to 48 kHz and measured,
# with numbers in the C locale whatever the user's locale; a broken file reports the reader's
# text and exit status 1. Usage: probe_test.sh PROBE
set -euo pipefail
probe=$1
if ! command -v sox >/dev/null; then
  echo "skipped: sox is not installed (Debian package sox)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

sox -n -r 44100 -c 2 -b 24 "$work/tone.wav" synth 5 sine 997 vol 0.1
# A German locale, when the machine has one, must not turn the decimal point into a comma.
out=$(LC_ALL=de_DE.UTF-8 "$probe" read "$work/tone.wav" --rate 48000 2>/dev/null)
value() { sed -n "s/^$1=//p" <<<"$out"; }
[ "$(value sampleRate)" = 44100 ] || fail "sampleRate: $out"
[ "$(value channels)" = 2 ] || fail "channels: $out"
[ "$(value frames)" = 220500 ] || fail "frames: $out"
[ "$(value rate)" = 48000 ] || fail "rate: $out"
awk -v i="$(value integrated)" 'BEGIN { exit !(i > -20.05 && i < -19.95) }' || fail "integrated: $out"
awk -v s="$(value samplePeak)" 'BEGIN { exit !(s > -20.05 && s < -19.95) }' || fail "samplePeak: $out"
awk -v r="$(value loudnessRange)" 'BEGIN { exit !(r >= 0 && r < 0.01) }' || fail "loudnessRange of a steady tone: $out"
grep -q ',' <<<"$out" && fail "a comma in the numbers: $out"

sox -n -r 48000 -c 1 "$work/silence.wav" trim 0 1
out=$("$probe" read "$work/silence.wav")
[ "$(sed -n 's/^integrated=//p' <<<"$out")" = -inf ] || fail "silence: $out"

echo "not audio" >"$work/x.wav"
set +e
out=$("$probe" read "$work/x.wav")
status=$?
set -e
[ "$status" = 1 ] || fail "exit status $status for a text file"
[ "$out" = "error=Unsupported WAV header" ] || fail "error line: $out"
echo "ok"
