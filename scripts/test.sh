#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests for 32-bit Windows, and runs every test
# under Wine (in the build folder's own prefix, with an Xvfb server of its own when there is no
# display; the server is stopped when the command ends, and Wine's server ends after a short idle time).
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/utf8-locale.sh   # Wine needs a UTF-8 locale for file names outside ASCII
./scripts/setup.sh
. scripts/own-display.sh
start_own_display
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86
ctest --preset windows-x86 "$@"
