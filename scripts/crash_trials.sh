#!/usr/bin/env bash
# The full crash-trial set: the built shell killed with SIGKILL at seeded random moments of
# a large COPYHD2SYS and of DEL *.* -Y (CI runs 15 of each through ctest), and before every
# one of its writes of a replacing COPYHD2SYS (strace's fault injection, as in CI), each
# partition checked afterwards.
#   scripts/crash_trials.sh [trials per command] [seed]    (default 150 and 1)
# Uses the build in $BUILD_DIR (default build/), building it when needed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
if [ ! -x "$build/tests/sysvolsh_crash_tests" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target sysvolsh sysvolsh_crash_tests >/dev/null
fi
CRASH_TRIALS=${1:-150} CRASH_SEED=${2:-1} "$build/tests/sysvolsh_crash_tests"
