#!/usr/bin/env bash
# Headless Chromium opens the page from dorvish-remote-serve with audio flowing: a 1280 x 800
# screenshot for a person to look at (a display name holding markup, which the page shows as
# text), and the page's rules for data: textContent only, nothing loaded from elsewhere.
set -uo pipefail
serve=$1
out=$2
command -v chromium >/dev/null || { echo "skipped: chromium is missing (Debian chromium)"; exit 77; }
work=$(mktemp -d)
trap 'exec 3>&-; kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$work"' EXIT
mkfifo "$work/in"
"$serve" --port 8470 --config "$work/remote.cfg" --name '<b>x</b>' < "$work/in" > "$work/out" 2>&1 &
pid=$!
exec 3>"$work/in"
for _ in $(seq 600); do grep -q "listening on\|No free" "$work/out" && break; sleep 0.05; done  # up to 30 s on a busy machine
port=$(sed -n 's/^listening on //p' "$work/out")
[ -n "$port" ] || { echo "FAIL: the server did not start: $(cat "$work/out")"; exit 1; }
sleep 1
mkdir -p "$out"
# Headless Chromium runs only a handful of animation frames (some 0.1 to 0.25 s of them) before
# it takes the picture, so the spectrum curves, which rise from -200 dB with a 55 ms time
# constant, still sit a few dB below the frame's levels there; a browser shows them at level
# within a second (the page's logic test holds that).
# Chromium keeps its crash reports in the config folder whatever the profile: its home, config
# and cache folders are the work folder's too.
chrome=(env HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
        chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$work/profile" --window-size=1280,800 --timeout=4000)
"${chrome[@]}" --screenshot="$out/remote-page.png" "http://127.0.0.1:$port/" >/dev/null 2>&1
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; fail=1; fi; }
check "a screenshot was taken" '[ "$(head -c 4 "$out/remote-page.png" | tail -c 3)" = PNG ]'
# The open event stream keeps headless Chromium from ever finishing a DOM dump, so the page's
# own text rule is checked at the source: frame texts go in with textContent only.
page=$(curl -s "http://127.0.0.1:$port/" 2>/dev/null || true)
check "the served page writes no markup from data" '[ -n "$page" ] && ! grep -qE "innerHTML|outerHTML|insertAdjacentHTML|document\.write" <<<"$page"'
check "the served page loads nothing else" '! grep -qE "<script[^>]+src=|<link[^>]+href=|@import|url\(" <<<"$page"'
exit $fail
