#!/usr/bin/env bash
# Runs a Windows program of this build under Wine: wine-run.sh BUILD_DIR PROGRAM [ARGS...]
# The build folder has its own Wine prefix (never the user's), made once and reused, with one
# persistent wineserver kept alive so that each program starts in a few tens of milliseconds.
# TAVREL_WINEPREFIX names another prefix inside the build folder (the demo's sandbox uses one);
# TAVREL_PERSISTENT_SERVER=0 lets the server end with the last program, so "wineserver -w" can wait.
# When there is no display, one Xvfb server per build folder is started and reused.
set -u
build_dir=$(cd "$1" && pwd); shift

export WINEPREFIX="$build_dir/${TAVREL_WINEPREFIX:-wineprefix}"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml,winemenubuilder.exe="}
export WINEARCH=win64

ensure_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local file="$build_dir/xvfb.display" display=""
  exec 8>"$build_dir/xvfb.lock"
  flock 8
  [ -f "$file" ] && display=$(cat "$file")
  if [ -z "$display" ] || ! xdpyinfo -display ":$display" >/dev/null 2>&1; then
    local fifo; fifo=$(mktemp -u); mkfifo "$fifo"
    setsid Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$fifo" >/dev/null 2>&1 < /dev/null &
    read -r display < "$fifo"; rm -f "$fifo"
    echo "$display" > "$file"
  fi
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
  # A persistent server: every later program of the prefix attaches to it at once.
  if [ "${TAVREL_PERSISTENT_SERVER:-1}" = 1 ] && wineserver -p >/dev/null 2>&1; then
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
