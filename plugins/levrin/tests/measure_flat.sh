#!/bin/sh
# KV Strakel measures the bundle flat: +6.0 dB from 20 Hz to 20 kHz with "Level Plane" at 0.7
# (+6 dB), 0.0 dB with the defaults, within 0.01 dB.
cli=$1
bundle=$2
[ -x "$cli" ] || { echo "skipped: strakel-cli was not built ($cli)"; exit 77; }
check() {
  want=$1
  shift
  out=$("$cli" measure "$bundle" --page frequency "$@" 2>&1) || { echo "measure failed: $out"; exit 1; }
  echo "$out" | awk -F, -v want="$want" '
    /^#/ || $1 != "Magnitude" { next }
    $3 + 0 >= 20 && $3 + 0 <= 20000 {
      n++
      d = $4 - want
      if (d < 0) d = -d
      if (d > 0.01) { printf "%s Hz: %s dB, want %s\n", $3, $4, want; bad = 1 }
    }
    END {
      if (n < 100) { print "only " n " points between 20 Hz and 20 kHz"; exit 1 }
      exit bad
    }' || exit 1
  echo "flat at $want dB"
}
check 6 --set 2=0.7
check 0
