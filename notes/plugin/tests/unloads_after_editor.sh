#!/usr/bin/env bash
# unloads_after_editor.sh PLUGIN-RELOAD BUNDLE: plugin-reload --editor on a private Xvfb (its own
# runner, platform/validate/tests/reload_with_editor.sh), 20 rounds with the editor shown in each;
# every round must unload the module, as plugin-reload counts it ("Unloaded after N of M closes").
# Skipped (77) without Xvfb.
set -u
here=$(dirname "$0")
out=$(bash "$here/../../../platform/validate/tests/reload_with_editor.sh" "$1" "$2" --rounds 20 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" -eq 77 ] && exit 77
counted=$(sed -n 's/^  Unloaded after \([0-9]*\) of \([0-9]*\) closes$/\1 \2/p' <<<"$out")
read -r unloaded rounds <<<"$counted"
if [ -z "${rounds:-}" ] || [ "$rounds" -ne 20 ]; then
  echo "FAIL: plugin-reload did not run its 20 rounds (exit $status)"
  exit 1
fi
if [ "$unloaded" -ne "$rounds" ]; then
  echo "FAIL: the module stayed mapped after $((rounds - unloaded)) of $rounds closes with its editor shown"
  exit 1
fi
echo "every round unloaded the module: $unloaded of $rounds"
