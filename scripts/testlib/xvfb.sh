# Sourced by test and bench scripts (bash). kv_start_xvfb WxHxD starts Xvfb on a display number
# nobody uses and sets xvfb_display (the number) and xvfb_pid; it returns 1 when none started.
# A socket can belong to a server another run started on the same number a moment earlier (ours
# then exits): only a lock holding our server's pid makes the number ours.
# -noreset: by default the server resets when its last client leaves, and a client that connects
# meanwhile (an app started again right after one ended) is refused: about one in a thousand.
kv_start_xvfb() {
  xvfb_display= xvfb_pid=
  local n p
  for n in $(seq $((100 + $$ % 300)) 499); do
    { [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; } && continue
    Xvfb ":$n" -screen 0 "$1" -nolisten tcp -noreset >/dev/null 2>&1 &
    p=$!
    for _ in $(seq 100); do
      kill -0 $p 2>/dev/null || break
      if [ -e "/tmp/.X11-unix/X$n" ] && [ "$(tr -d ' \n' < /tmp/.X$n-lock 2>/dev/null)" = "$p" ]; then
        xvfb_display=$n xvfb_pid=$p
        return 0
      fi
      sleep 0.05
    done
    kill $p 2>/dev/null
    wait $p 2>/dev/null
  done
  return 1
}
