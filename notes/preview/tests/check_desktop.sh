#!/bin/sh
# The preview's .desktop entry: valid, opens with --show, and offers itself for exactly the
# project types the reader registers. check_desktop.sh ENTRY MIME_XML
entry=$1
mime=$2
if ! command -v desktop-file-validate >/dev/null 2>&1; then
  echo "skipped: desktop-file-validate (desktop-file-utils) is not installed"
  exit 77
fi
out=$(desktop-file-validate "$entry" 2>&1) || { echo "desktop-file-validate failed: $out"; exit 1; }
case "$out" in *error*) echo "desktop-file-validate: $out"; exit 1 ;; esac
grep -q '^Exec=.*kv-parvane-preview" --show %f$' "$entry" || { echo "Exec line does not open with --show %f"; exit 1; }
listed=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' '\n' | sed '/^$/d' | sort)
registered=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$mime" | sort)
if [ "$listed" != "$registered" ]; then
  echo "MimeType differs from the project types: entry [$listed] registered [$registered]"
  exit 1
fi
echo "preview entry valid; types: $(echo $listed)"
