#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the test suite: the Linux
# programs, then the Windows ones, cross-built and tested under wine (TEST_WINDOWS=0 leaves
# those out). Extra arguments go to cmake's configure step of the Linux build (e.g.
# -DSANITIZE=ON), BUILD_DIR picks its folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/build}
"$here/scripts/setup.sh"
launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && ctest -j"$(nproc)" --output-on-failure --timeout 600)
if [ "${TEST_WINDOWS:-1}" != 0 ]; then
  BUILD_DIR=$build "$here/scripts/test_windows.sh"
fi
