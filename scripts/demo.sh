#!/usr/bin/env bash
# The program's main job on a sandbox: builds, makes a sandbox Wine prefix holding a realistic sample
# client installation (install folder, data, cache and log folders, preferences file, shortcuts,
# registry entries) beside other products' files and keys, runs the uninstaller from the install folder
# (with its dialog when a display is available, else silently under an Xvfb server of its own, stopped
# when the demo ends), and shows the exit code, the log, and an inventory of the sandbox before the
# client was installed against after it was removed. It builds only the program and the sample client.
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/utf8-locale.sh   # Wine needs a UTF-8 locale for file names outside ASCII
./scripts/setup.sh
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 --target TavrelUninstall sample_client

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

sandbox='C:\Sandbox'
client="$prefix/drive_c/Sandbox/Games/Tavrel"
echo "== Other products of the same maker, then the inventory before the client is installed"
run "$build/bin/sample_client.exe" "$sandbox" neighbours
run "$build/bin/sample_client.exe" "$sandbox" inventory 'C:\inventory-before.txt'

echo "== Installing a sample client in $sandbox\Games\Tavrel"
run "$build/bin/sample_client.exe" "$sandbox" install
cp "$build/bin/TavrelUninstall.exe" "$client/TavrelUninstall.exe"
run "$build/bin/sample_client.exe" "$sandbox" inventory 'C:\inventory-installed.txt'
echo "$(wc -l < "$prefix/drive_c/inventory-installed.txt") entries with the client, \
$(wc -l < "$prefix/drive_c/inventory-before.txt") before it"

if [ "$interactive" = 1 ]; then
  echo "== Running the uninstaller with its dialog on $DISPLAY"
  args=()
else
  echo "== No display: running the uninstaller silently under Xvfb"
  args=(/Silent)
fi
set +e
run 'C:\Sandbox\Games\Tavrel\TavrelUninstall.exe' "${args[@]}"
code=$?
set -e
# The run may have handed off to a temporary copy: wait for every program of the sandbox to end (the
# sandbox's server is not persistent, so it ends with its last program).
WINEPREFIX="$PWD/$prefix" wineserver -w 2>/dev/null || true
echo "== Exit code: $code"

echo "== The log"
log=$(find "$prefix/drive_c/users" -path '*Temp/Tavrel/TavrelUninstall_Log.txt' | head -n 1)
if [ -n "$log" ]; then tr -d '\r' < "$log"; else echo "(no log file)"; fi

echo "== The sandbox after the removal against before the client was installed"
run "$build/bin/sample_client.exe" "$sandbox" inventory 'C:\inventory-after.txt'
changes=$(diff "$prefix/drive_c/inventory-before.txt" "$prefix/drive_c/inventory-after.txt" | grep '^[<>]' \
  | sed 's/^< /- /; s/^> /+ /' || true)
if [ -n "$changes" ]; then
  echo "(+ is there after the removal and was not before, - was there before and is gone)"
  echo "$changes"
  echo "(expected: only the game content and cache checksums the client keeps on purpose, with their folders)"
else
  echo "(no difference: nothing of the client is left and nothing else changed)"
fi
