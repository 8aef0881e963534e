# Sourced by test and bench scripts (bash). kv_start_xvfb WxHxD [SECONDS] starts Xvfb on a display
# number nobody uses and sets xvfb_display (the number) and xvfb_pid; it returns 1 when the server
# ended, or had not begun to listen within SECONDS (default 120), and has then stopped it and set
# xvfb_error to the end of what the server said.
# The server chooses the number itself (-displayfd) and writes it once it listens, so the wait
# ends on that event; its lock and socket are its own, never those of another run's server that
# took the same number a moment earlier. The bound is generous as a loaded machine can take many
# seconds to start it; a machine that has Xvfb always gets one.
# -noreset: by default the server resets when its last client leaves, and a client that connects
# meanwhile (an app started again right after one ended) is refused: about one in a thousand.
kv_start_xvfb() {
  xvfb_display= xvfb_pid= xvfb_error=
  local fifo n= p
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/kv-xvfb.XXXXXX") && mkfifo -m 600 "$fifo" || return 1
  # The server's end opens as it starts, and closes if it ends: the read returns either way.
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$fifo" >"$fifo.log" 2>&1 &
  p=$!
  read -r -t "${2:-120}" n <"$fifo"
  rm -f "$fifo"
  if [ -n "$n" ] && kill -0 "$p" 2>/dev/null; then
    rm -f "$fifo.log"
    xvfb_display=$n xvfb_pid=$p
    return 0
  fi
  kill "$p" 2>/dev/null
  wait "$p" 2>/dev/null
  xvfb_error=$(tail -c 400 "$fifo.log" 2>/dev/null)
  rm -f "$fifo.log"
  return 1
}
