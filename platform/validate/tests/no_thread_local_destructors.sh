#!/usr/bin/env bash
# no_thread_local_destructors.sh MODULE: fails when the module file registers destructors of
# thread-locals (it imports __cxa_thread_atexit). Once a thread has registered one, glibc keeps the
# module loaded for the rest of the process: a host that closes it never gets its memory back, and
# loads it again with its statics as they were. plugin-reload sees that only where its rounds reach
# the thread-local; this looks at the whole module.
set -u
module=$1
command -v readelf >/dev/null || { echo "skipped: readelf is not installed (package binutils)"; exit 77; }
symbols=$(readelf -W --dyn-syms "$module") || { echo "FAIL: $module cannot be read"; exit 1; }
if grep -Eq ' UND +__cxa_thread_atexit(_impl)?(@| |$)' <<<"$symbols"; then
  echo "FAIL: $module registers thread-local destructors (it imports __cxa_thread_atexit)."
  echo "Its own thread-locals (one of a type with a destructor is the cause):"
  readelf -W -s -C "$module" | awk '$4 == "TLS" && $7 != "UND"' | sed -E 's/^ *([^ ]+ +){7}/  /'
  exit 1
fi
echo "PASS: $module registers no thread-local destructors"
