#!/usr/bin/env bash
# private_shm.sh PRIVATE_SHM: the launcher run from a checkout under TMPDIR and from one in
# /dev/shm, each with a space in its path: a copy of PRIVATE_SHM in each runs a command from the
# build folder there that looks for its checkout and for a file of the real /dev/shm.
set -uo pipefail
launcher=$1
marker=$(mktemp /dev/shm/kv-private-shm-test.XXXXXX) || exit 1
other=$(mktemp -d "${TMPDIR:-/var/tmp}/kv-private-shm-test.XXXXXX") || exit 1
shm=$(mktemp -d /dev/shm/kv-private-shm-test.XXXXXX) || exit 1
trap 'rm -rf "$marker" "$other" "$shm"' EXIT
out=$other/out
export MARKER=$marker CHECKOUT

failed=0
# where the checkout lies | what the command finds | the launcher's own line, if any
while IFS='|' read -r parent want says; do
  CHECKOUT="${!parent}/a checkout"
  mkdir -p "$CHECKOUT/scripts/testlib" "$CHECKOUT/build"
  cp "$launcher" "$CHECKOUT/scripts/testlib/private-shm"
  (cd "$CHECKOUT/build" && "$CHECKOUT/scripts/testlib/private-shm" bash -c \
    '[ -d "$CHECKOUT/scripts" ] && echo "checkout seen"; [ -e "$MARKER" ] && echo "shared /dev/shm" || echo "private /dev/shm"') \
    >"$out" 2>&1
  if grep -q "no private /dev/shm can be made" "$out"; then
    echo "skipped: $(cat "$out")"
    exit 77
  fi
  own=$(grep '^private-shm:' "$out")
  if [ "$(grep -v '^private-shm:' "$out" | paste -sd ' ')" != "$want" ] ||
     { [ -z "$says" ] && [ -n "$own" ]; } || [[ $own != *"$says"* ]]; then
    echo "FAIL: from $CHECKOUT: want \"$want\" and, of its own, \"${says:-nothing}\"; it printed:"
    sed 's/^/  /' "$out"
    failed=1
  fi
done <<'CASES'
other|checkout seen private /dev/shm|
shm|checkout seen shared /dev/shm|lies in /dev/shm, which a private one would hide; running on the shared one
CASES
[ "$failed" = 0 ] && echo "private-shm: every case held from a checkout under TMPDIR and in /dev/shm"
exit "$failed"
