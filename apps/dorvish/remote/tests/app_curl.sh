#!/usr/bin/env bash
# KV Dorvish itself on a private X display, without a device (--no-io), with remote.cfg left on
# in a temporary home: the app starts the remote display, and curl reads a frame and the event
# stream from it as a browser would. Skips (77) when Xvfb, curl or python3 is missing; a display
# that does not come up fails it.
set -u
exe=$1
for tool in Xvfb curl python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
dir=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
export HOME=$dir XDG_CONFIG_HOME=$dir/config TMPDIR=$dir

. "$(dirname "$0")/../../../../scripts/testlib/xvfb.sh"
kv_start_xvfb 1600x1000x24 || fail "Xvfb did not start: $xvfb_error"
pids+=($xvfb_pid)
export DISPLAY=":$xvfb_display"

folder="$XDG_CONFIG_HOME/Kelvane Audio/KV Dorvish"
mkdir -p "$folder"
printf 'enabled=1\nport=8470\n' >"$folder/remote.cfg"

"$exe" --no-io >"$dir/out" 2>&1 &
app=$!
pids+=($app)

# The app's listening port, read from its own sockets (8470 or the next free one up to 8485,
# whatever else runs on the machine): asked every 0.1 s for at most 30 s.
listening_port() {
  python3 - "$1" <<'PY'
import os, sys
pid = sys.argv[1]
inodes = set()
for fd in os.listdir(f"/proc/{pid}/fd"):
    try:
        link = os.readlink(f"/proc/{pid}/fd/{fd}")
    except OSError:
        continue
    if link.startswith("socket:["):
        inodes.add(link[8:-1])
for line in open("/proc/net/tcp").read().splitlines()[1:]:
    f = line.split()
    if f[3] == "0A" and f[9] in inodes:  # LISTEN
        print(int(f[1].split(":")[1], 16))
        break
PY
}
port=
for _ in $(seq 300); do
  kill -0 $app 2>/dev/null || fail "kv-dorvish exited: $(tail -5 "$dir/out")"
  port=$(listening_port $app 2>/dev/null)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "kv-dorvish did not listen within 30 s: $(tail -5 "$dir/out")"
[ "$port" -ge 8470 ] && [ "$port" -le 8485 ] || fail "kv-dorvish listens on $port, outside 8470..8485"
base=http://127.0.0.1:$port

curl -s --retry 5 --retry-connrefused --retry-delay 1 --max-time 20 "$base/frame" >"$dir/frame.json"
python3 - "$dir/frame.json" <<'PY' || fail "the frame is not as expected: $(head -c 300 "$dir/frame.json")"
import json, sys
text = open(sys.argv[1]).read()
assert text.count("\n") <= 1, "more than one line"
pairs = json.loads(text, object_pairs_hook=lambda p: p)
keys = [k for k, _ in pairs]
d = dict(pairs)
assert keys == ["v", "seq", "name", "sr", "valid", "dropped", "loud", "fmt", "ch", "pairs", "vu", "vuRef", "spec"], keys
assert d["v"] == 1 and d["sr"] == 48000 and d["fmt"] == "STEREO", (d["v"], d["sr"], d["fmt"])
spec = dict(d["spec"])
assert len(spec["l"]) == 160 and len(spec["r"]) == 160
PY
echo "ok: /frame from kv-dorvish on port $port"

curl -sN --max-time 2 "$base/events" >"$dir/events" 2>/dev/null
[ "$(head -1 "$dir/events")" = "retry: 1000" ] || fail "the stream does not start with its retry line: $(head -c 200 "$dir/events")"
python3 - "$dir/events" <<'PY' || fail "the event stream is not as expected"
import json, sys
events = [json.loads(l[6:]) for l in open(sys.argv[1]) if l.startswith("data: ")]
full = [e for e in events if "lv" not in e]
seqs = [e["seq"] for e in events]
assert all(b - a == 1 for a, b in zip(seqs, seqs[1:])), seqs[:20]
assert 10 <= len(full) <= 110, len(full)  # 50 a second; the figure is printed
print(len(full), "full and", len(events) - len(full), "quick frames in 2 s (no audio flows under --no-io)")
PY
echo "ok: /events from kv-dorvish"
echo "PASS"
