#!/usr/bin/env bash
# The program's main job on a sandbox, in four scenes. Builds the program, the sample client and the
# stand-ins it runs, and makes a sandbox Wine prefix holding a realistic sample client installation
# (install folder, data, cache and log folders, preferences file, shortcuts, registry entries) beside
# other products' files and keys.
# Scene 1: the client runs its programs and both its services, one of which ignores the stop command,
# and another product's program holds a file of the install folder open. The uninstaller runs from the
# install folder with its dialog (answered by the user when a display is available, else by the sample
# client under an Xvfb server of its own, stopped when the demo ends); the finished page, which tells
# of what was left for the restart (the service) and of the file left in place (the client sits in a
# games folder its user can write, where a deletion at restart could be turned against another file),
# of the downloaded game content kept for a later installation (its size and folder) and of where the
# log is, is saved as a screenshot. Then the exit code, the log, the inventory against before the client was
# installed, and the same after a restart of the sandbox.
# Scene 2: a new installation, a removal ended by force halfway, and a second run that finishes it,
# with the inventory after each run.
# Scene 3: a new installation removed as a deployment tool removes it: "/Silent /Wait" from the install
# folder, the exit code and the inventory taken the moment the command returns, then again once the
# temporary copy has ended.
# Scene 4: the player's choice: a new installation removed with its dialog, whose confirmation page
# offers the downloaded game content with its measured size and folder; the box is ticked (by you, or
# by the sample client), and the content goes too: the log's figures, the finished page (bytes removed,
# content removed) and the inventory, which is then what it was before the client came.
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/utf8-locale.sh   # Wine needs a UTF-8 locale for file names outside ASCII
./scripts/setup.sh
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 --target TavrelUninstall sample_client standin_program test_service

interactive=0
[ -n "${DISPLAY:-}" ] && interactive=1
. scripts/own-display.sh
start_own_display

build=build/windows-x86
export TAVREL_WINEPREFIX=sandbox-prefix TAVREL_PERSISTENT_SERVER=0
run() { cmake/wine-run.sh "$build" "$@"; }
prefix="$build/$TAVREL_WINEPREFIX"
sample() { run "$build/bin/sample_client.exe" 'C:\Sandbox' "$@"; }
# Runs the uninstaller from the install folder while the sample client drives its dialog in the given
# mode (saving the page named as a screenshot); its exit code is left in $code.
run_with_dialog() {
  sample drive-dialog "$1" "$2" &
  local driver=$!
  set +e
  run 'C:\Sandbox\Games\Tavrel\TavrelUninstall.exe'
  code=$?
  wait "$driver"
  set -e
}
# Waits until every program of the sandbox has ended (its server is not persistent).
wait_for_sandbox() { WINEPREFIX="$PWD/$prefix" wineserver -w 2>/dev/null || true; }
# The inventory now (or, with a second argument, as already written) against before the client was
# installed.
compare_inventory() {
  [ -n "${2:-}" ] || sample inventory "C:\\inventory-$1.txt"
  local changes
  changes=$(diff "$prefix/drive_c/inventory-before.txt" "$prefix/drive_c/inventory-$1.txt" | grep '^[<>]' \
    | sed 's/^< /- /; s/^> /+ /' || true)
  if [ -n "$changes" ]; then
    echo "(+ is there now and was not before the client, - was there before and is gone)"
    echo "$changes"
  else
    echo "(no difference: nothing of the client is left and nothing else changed)"
  fi
}
log_file() { find "$prefix/drive_c/users" -path '*Temp/Tavrel/TavrelUninstall_Log.txt' | head -n 1; }
# The log's lines from the start of the n-th last run on (each run opens with a banner).
last_runs() {
  tr -d '\r' < "$(log_file)" | awk -v n="$1" '{ l[NR] = $0 } $0 == "Tavrel Uninstall" { s[++c] = NR - 1 }
    END { for (i = s[c - n + 1]; i <= NR; i++) print l[i] }'
}

echo "== Making the sandbox prefix $prefix"
rm -rf "$prefix" "$prefix.lock"
run   # a fresh prefix

echo "== Other products of the same maker, then the inventory before the client is installed"
sample neighbours
sample inventory 'C:\inventory-before.txt'

echo "== Scene 1: installing a sample client in C:\\Sandbox\\Games\\Tavrel"
sample install
cp "$build/bin/TavrelUninstall.exe" "$prefix/drive_c/Sandbox/Games/Tavrel/TavrelUninstall.exe"
sample inventory 'C:\inventory-installed.txt'
echo "$(wc -l < "$prefix/drive_c/inventory-installed.txt") entries with the client, \
$(wc -l < "$prefix/drive_c/inventory-before.txt") before it"

echo "== The client runs: its programs and services; another product's program holds one of its files"
sample start

if [ "$interactive" = 1 ]; then
  echo "== Running the uninstaller with its dialog on $DISPLAY: answer it; its finished page is saved"
  mode=watch
else
  echo "== No display: running the uninstaller with its dialog under Xvfb, answered by the sample client"
  mode=click
fi
run_with_dialog demo_finished_page.bmp "$mode"
echo "== Exit code: $code (the uninstaller handed off to its temporary copy, which did the work)"
echo "(the finished page, as the sample client read it above, names the kept game content with its size"
echo " and folder, and the log's path: as text only, it starts no program)"

echo "== The log"
tr -d '\r' < "$(log_file)"

echo "== The sandbox after the removal"
compare_inventory after
echo "(expected: the game content and cache checksums the client keeps on purpose, and the files still"
echo " held by the other product and the running service's program, with their folders: left in place, since"
echo " the install folder lies in a games folder its user can write; the service: left for the restart)"
sample services
echo "== Left for the restart (PendingFileRenameOperations)"
run reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null \
  | tr -d '\r' | tr '\0' '\n' | grep -v '^$' || true

echo "== Restarting the sandbox: the other product ends, Windows removes what was left for the restart"
echo "   (the service); the files left in place stay, as the log listed them"
sample release
wait_for_sandbox
run wineboot -r
wait_for_sandbox
compare_inventory restarted
sample services

echo "== Scene 2: a new installation, and a removal ended by force halfway"
sample install
sample interrupted-run
echo "-- the end of the interrupted run's log (no \"Finished.\")"
last_runs 1 | tail -n 4
echo "-- the sandbox after the interrupted run"
compare_inventory interrupted

echo "== A second run finishes the removal"
set +e
run "$build/bin/TavrelUninstall.exe" /Silent
code=$?
set -e
wait_for_sandbox
echo "== Exit code: $code"
echo "-- the second run's warnings, errors and last lines"
last_runs 1 | grep -E 'Warning|Error' || true
last_runs 1 | tail -n 2
echo "-- the sandbox after the second run"
compare_inventory finished
echo "(expected: only the game content and cache checksums the client keeps on purpose, with their folders)"

echo "== Scene 3: a new installation, removed as a deployment tool removes it"
sample install
cp "$build/bin/TavrelUninstall.exe" "$prefix/drive_c/Sandbox/Games/Tavrel/TavrelUninstall.exe"
sample deployment-run 'C:\inventory-deployed.txt'
echo "-- the sandbox the moment the command returned"
compare_inventory deployed written
echo "(expected: the kept game content and cache checksums; at most the uninstaller's own executable"
echo " and the install folder are still there: the temporary copy deletes them once the command has ended)"
wait_for_sandbox
echo "-- the copy's lines on the uninstaller's own executable, and its last lines, once it has ended"
last_runs 1 | grep -F 'Passed over until the launcher has ended' || true
last_runs 1 | tail -n 5
echo "-- the sandbox after the temporary copy has ended"
compare_inventory deployed-end
echo "(expected: only the game content and cache checksums the client keeps on purpose, with their folders)"

echo "== Scene 4: the player's choice: a new installation, removed with its downloaded game content"
sample install
cp "$build/bin/TavrelUninstall.exe" "$prefix/drive_c/Sandbox/Games/Tavrel/TavrelUninstall.exe"
if [ "$interactive" = 1 ]; then
  echo "== The dialog on $DISPLAY: tick \"Also remove the downloaded game content\" once it shows the size, then Uninstall"
  content_mode=watch
else
  echo "== The dialog under Xvfb: the sample client ticks the content box once measured, then Uninstall"
  content_mode=click-content
fi
run_with_dialog demo_content_page.bmp "$content_mode"
wait_for_sandbox
echo "== Exit code: $code"
echo "-- the run's lines on the game content and the bytes removed"
last_runs 1 | grep -E 'game content|Files removed' || true
echo "-- the sandbox after the removal"
compare_inventory content
echo "(expected: no difference: the game content and the cache checksums went too)"
