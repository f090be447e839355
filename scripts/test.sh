#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests for 32-bit Windows, and runs every test
# under Wine (in the build folder's own prefix, with Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86
ctest --preset windows-x86 "$@"
