# Sourced by scripts/build and scripts/test. When KV_PHASE_LOG names a file, kv_mark PHASE appends
# "PHASE WALL USER SYS": the wall clock and the CPU seconds this script's finished children have
# used so far, so scripts/ci-time can tell configure, build and tests apart within one .ci/run.
kv_mark() {
  [ -n "${KV_PHASE_LOG:-}" ] || return 0
  local t
  t=$(mktemp)
  times >"$t"   # a builtin in this shell: a pipe or $( ) would count a fresh subshell's children
  awk -v p="$1" -v w="$(date +%s.%N)" 'NR == 2 {
      split($1, u, /[ms]/); split($2, s, /[ms]/)
      printf "%s %s %.2f %.2f\n", p, w, u[1] * 60 + u[2], s[1] * 60 + s[2] }' "$t" >>"$KV_PHASE_LOG"
  rm -f "$t"
}
