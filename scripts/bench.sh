#!/usr/bin/env bash
# The benchmarks: builds the program and the benchmark programs, and runs them in a prefix of their
# own (build/windows-x86/bench-prefix), printing their figures. Each figure is a ratio against a
# reference measured in the same run, since absolute times on a shared machine are noise.
#   ./scripts/bench.sh [files=20000] [runs=5]
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/utf8-locale.sh   # Wine needs a UTF-8 locale for file names outside ASCII
./scripts/setup.sh
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 --target benchmarks

build=build/windows-x86
export TAVREL_WINEPREFIX=bench-prefix
run() { cmake/wine-run.sh "$build" "$@"; }
prefix="$build/$TAVREL_WINEPREFIX"

echo "== Machine: $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB, $(wine --version 2>/dev/null)"
. scripts/own-display.sh
start_own_display
echo "== Tree removal against the bare walk"
run "$build/bin/tree_removal_bench.exe" "$@"

echo "== Memory: the program's peak working set removing 200,000 files (one run; takes minutes)"
run "$build/bin/tree_removal_bench.exe" files=200000 runs=1 shapes=mixed | grep -E '^run|peak'

echo "== Whole run against its prescribed pauses"
run "$build/bin/whole_run_bench.exe"

echo "== Progress flood into the dialog"
run "$build/bin/progress_flood_bench.exe"

echo "== Linux rm -rf of the same tree, for reference, against the bare walk of it under Wine"
files=20000
for a in "$@"; do case $a in files=*) files=${a#files=};; esac; done
tree='C:\rm-reference'
now_ms() { date +%s%3N; }
run "$build/bin/tree_removal_bench.exe" "files=$files" "make-only=$tree"
start=$(now_ms); rm -rf "$prefix/drive_c/rm-reference"; rm_ms=$(( $(now_ms) - start ))
run "$build/bin/tree_removal_bench.exe" "files=$files" "make-only=$tree"
start=$(now_ms); run "$build/bin/bare_walk.exe" "$tree"; bare_ms=$(( $(now_ms) - start ))
awk -v r="$rm_ms" -v b="$bare_ms" 'BEGIN { printf "rm -rf %d ms, bare walk under Wine %d ms (one program start included), ratio %.3f\n", r, b, r / b }'
