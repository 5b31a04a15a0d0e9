#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the test suite.
# Extra arguments go to cmake's configure step (e.g. -DSANITIZE=ON), BUILD_DIR picks the folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/build}
"$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest -j"$(nproc)" --output-on-failure --timeout 600
