#!/usr/bin/env bash
# The remote display as curl sees it: the page, a JSON frame, the small answers and the event
# stream, from dorvish-remote-serve on 127.0.0.1 with audio flowing.
set -uo pipefail
serve=$1
for tool in curl python3; do
  command -v $tool >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'exec 3>&-; kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$work"' EXIT
mkfifo "$work/in"
"$serve" --port 8470 --config "$work/remote.cfg" < "$work/in" > "$work/out" 2>&1 &
pid=$!
exec 3>"$work/in"
for _ in $(seq 600); do grep -q "listening on\|No free" "$work/out" && break; sleep 0.05; done  # up to 30 s on a busy machine
port=$(sed -n 's/^listening on //p' "$work/out")
[ -n "$port" ] || { echo "FAIL: the server did not start: $(cat "$work/out")"; exit 1; }
base=http://127.0.0.1:$port
fail=0
# check NAME CONDITION [WHAT TO SHOW WHEN IT FAILS]
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; [ -z "${3:-}" ] || eval "$3"; fail=1; fi; }
# Every request retries a refused or failed connection and gives up after 20 s, so a machine
# busy with other work slows the check down instead of failing it.
get() { curl -s --retry 5 --retry-connrefused --retry-delay 1 --max-time 20 "$@"; }
# Ready once a frame carries the meters' levels of the flowing audio (the worker has run),
# asked again every 0.1 s for at most 30 s.
ready=0
for _ in $(seq 300); do
  if get "$base/frame" 2>/dev/null | python3 -c "import json,sys; f=json.load(sys.stdin); sys.exit(0 if f['valid'] and isinstance(f['ch'][0]['pk'], (int, float)) else 1)" 2>/dev/null; then
    ready=1
    break
  fi
  sleep 0.1
done
check "the server answers with live levels" '[ $ready = 1 ]'

get "$base/frame" > "$work/frame.json"
check "a frame is one line of JSON" '[ "$(wc -l < "$work/frame.json")" -le 1 ] && python3 -m json.tool "$work/frame.json" >/dev/null'
check "the frame's keys, version, rate, format and columns" 'python3 - "$work/frame.json" <<"PY"
import json, sys
pairs = json.load(open(sys.argv[1]), object_pairs_hook=lambda p: p)
keys = [k for k, _ in pairs]
d = dict(pairs)
assert keys == ["v","seq","name","sr","valid","dropped","loud","fmt","ch","pairs","vu","vuRef","spec"], keys
assert d["v"] == 1 and d["sr"] == 48000 and d["fmt"] == "STEREO", (d["v"], d["sr"], d["fmt"])
spec = dict(d["spec"])
assert len(spec["l"]) == 160 and len(spec["r"]) == 160
assert [k for k, _ in d["loud"]] == ["m","s","i","lra","tp","maxM","maxS","target","targetName","tpLimit","hist"]
PY'
# Each answer is read whole first: a grep -q that stops early would break the pipe under pipefail.
query=$(get "$base/frame?t=1")
head_root=$(get -I "$base/" | tr -d '\r')
favicon=$(get -i "$base/favicon.ico" | tr -d '\r')
page_head=$(get -i "$base/" | tr -d '\r')
check "GET /frame?t=1 answers a frame" 'python3 -c "import json,sys; assert json.loads(sys.argv[1])[\"v\"] == 1" "$query"'
check "HEAD / answers 404" '[[ "$head_root" == "HTTP/1.1 404 Not Found"* ]]'
check "favicon answers 204 with length 0" '[[ "$favicon" == "HTTP/1.1 204 No Content"* ]] && grep -qx "Content-Length: 0" <<<"$favicon"'
check "the page is served as UTF-8 HTML" 'grep -qx "Content-Type: text/html; charset=utf-8" <<<"$page_head" && grep -q "<title>KV Dorvish Remote</title>" <<<"$page_head"' \
  'head -c 400 <<<"$page_head"; echo'

curl -sN --max-time 2 "$base/events" > "$work/events" 2>/dev/null
check "the stream starts with its retry line" '[ "$(head -1 "$work/events")" = "retry: 1000" ]'
check "the stream carries about fifty full frames a second, seq rising by one, with quick frames" 'python3 - "$work/events" <<"PY"
import json, sys
events = [json.loads(l[6:]) for l in open(sys.argv[1]) if l.startswith("data: ")]
full = [e for e in events if "lv" not in e]
quick = [e for e in events if "lv" in e]
seqs = [e["seq"] for e in events]
assert all(b - a == 1 for a, b in zip(seqs, seqs[1:])), seqs[:20]
assert 10 <= len(full) <= 110, len(full)   # 50 a second: never a flood; the figure is printed
assert quick and all(e["lv"] == 1 for e in quick), len(quick)
print(len(full), "full and", len(quick), "quick frames in 2 s")
PY'
exit $fail
