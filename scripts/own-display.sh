# Sourced by the test and demo commands: when there is no display, starts an Xvfb server for the
# time of the command and stops it when the command ends, so that no display is left behind.
# Programs started meanwhile (cmake/wine-run.sh among them) use it through DISPLAY.

own_xvfb_pid=""

stop_own_display() {
  if [ -n "$own_xvfb_pid" ]; then
    kill "$own_xvfb_pid" 2>/dev/null || true
    wait "$own_xvfb_pid" 2>/dev/null || true
    own_xvfb_pid=""
  fi
}

start_own_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local fifo display
  fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$fifo" >/dev/null 2>&1 </dev/null &
  own_xvfb_pid=$!
  trap stop_own_display EXIT
  read -r display < "$fifo"; rm -f "$fifo"
  export DISPLAY=":$display"
}
