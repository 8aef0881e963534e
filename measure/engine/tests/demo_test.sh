#!/bin/sh
# kv-demo prints the two notes of the Frequency page; numbers follow the report language only,
# never the C locale of the environment.
set -eu
demo=$1
expect() {
  out=$("$demo" "$@") || { echo "kv-demo $* failed"; exit 1; }
}
fail() { echo "$1"; echo "$out"; exit 1; }

expect
echo "$out" | head -n1 | grep -qx 'Impulse excitation at -18.0 dBFS peak; FFT 32768 at 48000 Hz. Reported latency 0 samples is removed from the phase.' || fail "English notes"
[ "$(echo "$out" | wc -l)" -eq 3 ] || fail "two notes, the second on two lines"

out=$(LC_ALL=de_DE.UTF-8 "$demo" 2>/dev/null)
echo "$out" | grep -q 'at -18.0 dBFS' || fail "a German C locale changed an English number"

expect --lang de
echo "$out" | head -n1 | grep -q '^Impulsanregung mit -18,0 dBFS Spitze; FFT 32768 bei 48000 Hz' || fail "German notes"

if "$demo" --lang xx >/dev/null 2>&1; then echo "unknown language accepted"; exit 1; fi
exit 0
