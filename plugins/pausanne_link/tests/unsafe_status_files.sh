#!/usr/bin/env bash
# Status files that would block or flood a reader end at once as unreadable with a default
# record: a FIFO, a link to /dev/zero, a 10 MB file, a folder. A good file next to them reads.
set -euo pipefail
probe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work
dir="$work/Kelvane Audio/Kelvane Pausanne"
mkdir -p "$dir"
file="$dir/link.json"
defaults=$'running=0\nphase=\nidle=0\nremainingMs=0\ntotalMs=0\nbreakRemainingMs=0\nbypassRemainingMs=0\nworkMin=0\nbreakMin=0\nbreaksToday=0\nbypassMin=30\nlang='
fail=0

check_unreadable() {
    local what=$1 out
    # timeout only keeps a broken reader from hanging the test run; it is not a speed check.
    if ! out=$(timeout 20 "$probe" status); then
        echo "FAIL: $what: the probe did not finish (exit $?)"
        fail=1
        return
    fi
    local body
    body=$(printf '%s\n' "$out" | grep -v '^path=' | grep -v '^readable=')
    if ! grep -qx 'readable=0' <<<"$out" || [ "$body" != "$defaults" ]; then
        echo "FAIL: $what:"
        printf '%s\n' "$out"
        fail=1
    else
        echo "ok: $what is unreadable with a default record"
    fi
}

mkfifo "$file"
check_unreadable "a FIFO named link.json"
rm -f "$file"

ln -s /dev/zero "$file"
check_unreadable "a symbolic link to /dev/zero"
rm -f "$file"

head -c 10000000 /dev/zero | tr '\0' ' ' >"$file"
check_unreadable "a 10 MB file"
rm -f "$file"

mkdir "$file"
check_unreadable "a folder named link.json"
rmdir "$file"

now=$(date +%s%3N)
printf '{"v":1,"updated":%s,"phase":"work","bypassMin":45}' "$now" >"$file"
out=$("$probe" status)
if ! grep -qx 'readable=1' <<<"$out" || ! grep -qx 'bypassMin=45' <<<"$out" ||
   ! grep -qx "path=$file" <<<"$out"; then
    echo "FAIL: a plain status file was not read:"
    printf '%s\n' "$out"
    fail=1
else
    echo "ok: a plain status file reads"
fi
exit $fail
