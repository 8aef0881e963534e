#!/usr/bin/env bash
# plugin-reload --editor on a private Xvfb display: reload_with_editor.sh PLUGIN-RELOAD BUNDLE [OPTIONS...]
set -u
. "$(dirname "$0")/../../../scripts/testlib/xvfb.sh"
reload=$1
shift
command -v Xvfb >/dev/null || { echo "skipped: Xvfb is not installed (package xvfb)"; exit 77; }
kv_start_xvfb 1280x1024x24 || { echo "Xvfb did not start: $xvfb_error"; exit 1; }
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null' EXIT
# A GLib or GTK warning ends the run: a type registered twice, or GTK set up again in the wrong
# order, shows at the round where it happens.
DISPLAY=:$xvfb_display G_DEBUG=fatal-warnings "$reload" "$@" --editor
