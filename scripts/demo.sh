#!/usr/bin/env bash
# The program's main job on a sandbox: builds, makes a sandbox Wine prefix holding a sample client
# installation, runs the uninstaller on it (with its dialog when a display is available, else silently
# under an Xvfb server of its own, stopped when the demo ends), and shows the exit code, the log and
# what is left of the client. It builds only the program, not the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 --target TavrelUninstall

interactive=0
[ -n "${DISPLAY:-}" ] && interactive=1
. scripts/own-display.sh
start_own_display

build=build/windows-x86
export TAVREL_WINEPREFIX=sandbox-prefix TAVREL_PERSISTENT_SERVER=0
run() { cmake/wine-run.sh "$build" "$@"; }
prefix="$build/$TAVREL_WINEPREFIX"

echo "== Making the sandbox prefix $prefix"
rm -rf "$prefix" "$prefix.lock"
run   # a fresh prefix

echo "== Installing a sample client in C:\\Games\\Tavrel"
client="$prefix/drive_c/Games/Tavrel"
mkdir -p "$client/data" "$client/logs"
printf 'MZ sample client\r\n' > "$client/Tavrel.exe"
printf '[KVCore]\r\nSharedServerId=demo-server\r\nLogId=demo\r\n' > "$client/KVCore_App.ini"
printf 'sample data\r\n' > "$client/data/world.pak"
printf 'sample log\r\n' > "$client/logs/client.log"
cp "$build/bin/TavrelUninstall.exe" "$client/TavrelUninstall.exe"
run reg add 'HKLM\Software\Tavrel' /v ClientPath /t REG_SZ /d 'C:\Games\Tavrel\Tavrel.exe' /f /reg:32 >/dev/null

if [ "$interactive" = 1 ]; then
  echo "== Running the uninstaller with its dialog on $DISPLAY"
  args=()
else
  echo "== No display: running the uninstaller silently under Xvfb"
  args=(/Silent)
fi
set +e
run 'C:\Games\Tavrel\TavrelUninstall.exe' "${args[@]}"
code=$?
set -e
# The run may have handed off to a temporary copy: wait for every program of the sandbox to end (the
# sandbox's server is not persistent, so it ends with its last program).
WINEPREFIX="$PWD/$prefix" wineserver -w 2>/dev/null || true
echo "== Exit code: $code"

echo "== The log"
log=$(find "$prefix/drive_c/users" -path '*Temp/Tavrel/TavrelUninstall_Log.txt' | head -n 1)
if [ -n "$log" ]; then tr -d '\r' < "$log"; else echo "(no log file)"; fi

echo "== What is left of the client"
if [ -d "$client" ]; then (cd "$client" && find . | sort); else echo "(install folder removed)"; fi
run reg query 'HKLM\Software\Tavrel' /reg:32 2>/dev/null | tr -d '\r' || echo "(registry key removed)"
