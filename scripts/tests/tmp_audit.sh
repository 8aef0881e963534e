#!/usr/bin/env bash
# tmp-audit AUDIT: the audit run from a checkout under /tmp and from one under TMPDIR, each with a
# space in its path: a copy of AUDIT in each runs every case's command from the build folder
# there, and the command's status, the verdict and what reached the real /tmp are the case's.
# The files that stand for what others keep in /tmp lie in /tmp itself, and go at the end.
# An ordinary user's suite run from a checkout under /tmp skips it: that run's layer has the
# checkout bound back into it, and a user namespace cannot lay a layer over a mount with mounts
# in it.
set -uo pipefail
audit=$1
base=$(mktemp -d /tmp/kv-tmp-audit-test.XXXXXX) || exit 1
other=$(mktemp -d "${TMPDIR:-/var/tmp}/kv-tmp-audit-test.XXXXXX") || exit 1
export SEEN=$base/seen LEAK=$base-written DOOMED=$base-doomed GONE=$base-gone CHECKOUT BUILD
trap 'rm -rf "$base" "$other" "$LEAK" "$DOOMED" "$GONE"' EXIT
echo "seen by the run" >"$SEEN"
out=$base/out

failed=0
for CHECKOUT in "$base/a checkout" "$other/a checkout"; do
  BUILD=$CHECKOUT/build
  mkdir -p "$CHECKOUT/scripts/testlib" "$BUILD"
  cp "$audit" "$CHECKOUT/scripts/testlib/tmp-audit"
  run() { (cd "$BUILD" && "$CHECKOUT/scripts/testlib/tmp-audit" "$BUILD/tmp-audit" "$@") >"$out" 2>&1; }
  if run true; grep -q "no private /tmp can be made" "$out"; then
    echo "skipped: $(cat "$out")"
    exit 77
  fi
  # name | status | check of what it printed ($out) and of the real /tmp | command
  while IFS='|' read -r name want check command; do
    rm -f "$LEAK" "$BUILD/made"
    echo kept >"$DOOMED"
    mkdir -p "$GONE" && echo kept >"$GONE/kept"
    run bash -c "$command"
    status=$?
    if [ "$status" != "$want" ] || ! eval "$check"; then
      echo "FAIL: from $CHECKOUT: $name: exit $status (want $want); it printed:"
      sed 's/^/  /' "$out"
      failed=1
    fi
  done <<'CASES'
reads a file of /tmp outside its folder|0|grep -qx "seen by the run" "$out" && grep -q "left nothing" "$out"|cat "$SEEN"
lists a file it writes to /tmp and fails, and the real /tmp never gets it|1|grep -qxF "  $LEAK" "$out" && [ ! -e "$LEAK" ]|echo written >"$LEAK"
lists a file it removes from /tmp, which stays|1|grep -qxF "  $DOOMED (removed)" "$out" && [ -e "$DOOMED" ]|rm "$DOOMED"
lists a folder it removes from /tmp, which stays|1|grep -qxF "  $GONE (removed)" "$out" && [ -e "$GONE/kept" ]|rm -r "$GONE"
sees its checkout and writes into its build|0|grep -q "left nothing" "$out" && [ "$(cat "$BUILD/made")" = made ]|[ -f "$CHECKOUT/scripts/testlib/tmp-audit" ] && echo made >"$BUILD/made"
passes the command's own failure on|3|grep -q "left nothing" "$out"|exit 3
does not count an X server's socket and lock|0|grep -q "left nothing" "$out"|mkdir -p /tmp/.X11-unix && touch /tmp/.X11-unix/X4242 /tmp/.X4242-lock
CASES
done
[ "$failed" = 0 ] && echo "tmp-audit: every case held from a checkout under /tmp and under TMPDIR"
exit "$failed"
