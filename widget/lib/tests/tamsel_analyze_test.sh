#!/usr/bin/env bash
# tamsel-analyze: reply JSON on standard output and exit 0; the German text on standard
# error and exit 1. Usage: tamsel_analyze_test.sh <tamsel-analyze>
set -euo pipefail
tool=$1
command -v sox >/dev/null || { echo "skipped: sox is missing (scripts/packages/widget.txt)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -n -r 48000 -c 2 -b 16 "$work/Sinus -23 \"A\".wav" synth 3.5 sine 1000 gain -23
"$tool" "$work/Sinus -23 \"A\".wav" >"$work/out" 2>"$work/err"
[ ! -s "$work/err" ] || { echo "unexpected standard error: $(cat "$work/err")"; exit 1; }
python3 - "$work/out" <<'PY'
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
assert text.endswith("}\n") and " " not in text.replace("Sinus -23 ", ""), text[:200]
d = json.loads(text)
keys = ["file_name", "integrated", "lra", "true_peak", "sample_peak", "max_short_term",
        "max_momentary", "curve", "sample_rate", "channels", "duration_secs"]
assert list(d) == keys, list(d)
assert d["file_name"] == 'Sinus -23 "A".wav', d["file_name"]
assert round(d["integrated"], 1) == -23.0, d["integrated"]
assert d["sample_rate"] == 48000 and d["channels"] == 2 and d["duration_secs"] == 3.5
assert all(v >= -60 for v in d["curve"]) and 0 < len(d["curve"]) <= 600
PY

set +e
"$tool" "$work/missing.flac" >"$work/out" 2>"$work/err"
rc=$?
set -e
[ "$rc" = 1 ] || { echo "exit code $rc for a missing file"; exit 1; }
[ ! -s "$work/out" ] || { echo "standard output not empty on failure"; exit 1; }
grep -qx 'Datei kann nicht geöffnet werden: No such file or directory (os error 2)' "$work/err" ||
  { echo "unexpected error text: $(cat "$work/err")"; exit 1; }

: >"$work/empty.wav"
set +e
"$tool" "$work/empty.wav" 2>"$work/err"
rc=$?
set -e
[ "$rc" = 1 ] && grep -qx 'Format wird nicht unterstützt' "$work/err" || { echo "empty file: rc $rc, $(cat "$work/err")"; exit 1; }
echo ok
