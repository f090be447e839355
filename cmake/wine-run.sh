#!/usr/bin/env bash
# Runs a Windows program of this build under Wine: wine-run.sh BUILD_DIR PROGRAM [ARGS...]
# The build folder has its own Wine prefix (never the user's), made once and reused, with one
# wineserver kept alive between programs, so that each program of a test run starts in a few tens of
# milliseconds; it ends by itself once no program has run for TAVREL_IDLE_SECONDS (30 by default).
# TAVREL_WINEPREFIX names another prefix inside the build folder (the demo's sandbox uses one);
# TAVREL_PERSISTENT_SERVER=0 lets the server end with the last program, so "wineserver -w" can wait.
# When there is no display, one Xvfb server per build folder is started and reused; it too ends by
# itself once it has had no client (Wine's desktop process among them) for TAVREL_IDLE_SECONDS.
# A caller without a UTF-8 locale gets C.UTF-8 (see utf8-locale.sh).
set -u
build_dir=$(cd "$1" && pwd); shift
. "$(dirname "$0")/utf8-locale.sh"

export WINEPREFIX="$build_dir/${TAVREL_WINEPREFIX:-wineprefix}"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml,winemenubuilder.exe="}
export WINEARCH=win64
idle_seconds=${TAVREL_IDLE_SECONDS:-30}

ensure_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local file="$build_dir/xvfb.display" display=""
  exec 8>"$build_dir/xvfb.lock"
  flock 8
  [ -f "$file" ] && display=$(cat "$file")
  if [ -z "$display" ] || ! xdpyinfo -display ":$display" >/dev/null 2>&1; then
    local fifo; fifo=$(mktemp -u); mkfifo "$fifo"
    setsid Xvfb -displayfd 9 -terminate "$idle_seconds" -screen 0 1280x1024x24 -nolisten tcp \
      9>"$fifo" >/dev/null 2>&1 < /dev/null &
    read -r display < "$fifo"; rm -f "$fifo"
    echo "$display" > "$file"
  fi
  # A client coming and going: from then on the server ends after idle_seconds without a client (and the
  # check above, being a client too, gives a reused server that much time again).
  xdpyinfo -display ":$display" >/dev/null 2>&1 || true
  flock -u 8
  export DISPLAY=":$display"
}

ensure_prefix() {
  exec 7>"$WINEPREFIX.lock"
  flock 7
  if [ ! -f "$WINEPREFIX/.tavrel-ready" ]; then
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.tavrel-ready"
  fi
  # A server that outlives each program by idle_seconds: every later program of the run attaches to it
  # at once, and it ends by itself after the run.
  if [ "${TAVREL_PERSISTENT_SERVER:-1}" = 1 ] && wineserver -p"$idle_seconds" >/dev/null 2>&1; then
    # A new server: the first program of a prefix starts Wine's own services, which live on and keep
    # whatever output they inherit open. Started here, they inherit nothing, so a caller reading a
    # test program's output (test discovery does) sees its end when the program ends.
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
  fi
  flock -u 7
}

ensure_display
ensure_prefix
[ $# -eq 0 ] && exit 0   # only set up the prefix and the display

# The program's output goes through files, not straight to the caller: Wine starts helper processes on
# demand (the desktop's explorer.exe for the first window, for one) that inherit the output of the
# program that needed them and outlive it, and a caller reading a pipe (ctest) would wait for them.
out=$(mktemp) err=$(mktemp)
wine "$@" >"$out" 2>"$err" </dev/null
status=$?
cat "$out"; cat "$err" >&2
rm -f "$out" "$err"
exit $status
