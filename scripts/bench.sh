#!/usr/bin/env bash
# The benchmarks: builds the program and the benchmark programs, and runs them in a prefix of their
# own (build/windows-x86/bench-prefix), printing their figures. Each figure is a ratio against a
# reference measured in the same run, since absolute times on a shared machine are noise.
#   ./scripts/bench.sh [files=20000] [runs=5]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 --target benchmarks

build=build/windows-x86
export TAVREL_WINEPREFIX=bench-prefix
run() { cmake/wine-run.sh "$build" "$@"; }
prefix="$build/$TAVREL_WINEPREFIX"

echo "== Machine: $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB, $(wine --version 2>/dev/null)"
echo "== Tree removal against the bare walk"
run "$build/bin/tree_removal_bench.exe" "$@"

echo "== Whole run against its prescribed pauses"
run "$build/bin/whole_run_bench.exe"

echo "== Progress flood into the dialog"
run "$build/bin/progress_flood_bench.exe"

echo "== Linux rm -rf of the same tree, for reference (against the bare walk of it under Wine)"
files=20000
for a in "$@"; do case $a in files=*) files=${a#files=};; esac; done
tree='C:\rm-reference'
run "$build/bin/tree_removal_bench.exe" "files=$files" "make-only=$tree"
start=$(date +%s.%N); rm -rf "$prefix/drive_c/rm-reference"; end=$(date +%s.%N)
rm_ms=$(echo "($end - $start) * 1000" | bc)
run "$build/bin/tree_removal_bench.exe" "files=$files" "make-only=$tree"
start=$(date +%s.%N); run "$build/bin/bare_walk.exe" "$tree"; end=$(date +%s.%N)
bare_ms=$(echo "($end - $start) * 1000" | bc)
printf 'rm -rf %.0f ms, bare walk under Wine %.0f ms (including one program start), ratio %.3f\n' \
  "$rm_ms" "$bare_ms" "$(echo "$rm_ms / $bare_ms" | bc -l)"
