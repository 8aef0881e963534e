#!/bin/sh
# vantor_probe blob over blobs written here byte by byte: a whole record, a count above the
# records present, a wrong magic and a path length past the end. Usage: probe_blob.sh PROBE
set -eu
probe=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/vantor-blob-XXXXXX")
trap 'rm -rf "$dir"' EXIT
u32() { printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
str() { u32 ${#1}; printf '%s' "$1"; }
header() { u32 1448100657; u32 1; u32 "$1"; }  # "VPC1", version 1, count
record() { u32 1; u32 2; u32 1; str /usr/lib/clap/X.clap; str com.x; str X; str Maker; u32 1; str abc; }

{ header 1; record; printf 'tail'; } > "$dir/one"
{ header 2; record; } > "$dir/short"
{ u32 1448100658; u32 1; u32 0; } > "$dir/magic"
{ header 1; u32 0; u32 0; u32 0; u32 4000000000; } > "$dir/long"

fail=0
check() {
  got=$("$probe" blob "$dir/$1")
  if [ "$got" != "$2" ]; then
    printf 'blob %s:\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$got"
    fail=1
  fi
}
tab=$(printf '\t')
rec="1${tab}2${tab}clap${tab}/usr/lib/clap/X.clap${tab}com.x${tab}X${tab}Maker${tab}1${tab}3"
check one "ok=true
end=82
$rec"
check short "ok=false
end=-
$rec"
check magic "ok=false
end=-"
check long "ok=false
end=-"
exit $fail
