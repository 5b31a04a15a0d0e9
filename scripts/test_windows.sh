#!/usr/bin/env bash
# Builds the Windows programs (scripts/build_windows.sh: build-win/ from the Linux build in
# BUILD_DIR, default build/) and runs their tests under wine: the cross-built units, the
# imports check and the wine pass of the Linux build's black-box suites.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
win=${BUILD_WIN_DIR:-$here/build-win}
"$here/scripts/build_windows.sh"
cd "$win"
ctest -j"${JOBS:-$(nproc)}" --output-on-failure --timeout 600
