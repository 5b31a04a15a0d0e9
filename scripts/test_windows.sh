#!/usr/bin/env bash
# Builds the Windows programs and their package, the zip and the installer
# (scripts/build_windows.sh: build-win/ from the Linux build in BUILD_DIR, default build/),
# and runs their tests under wine: the cross-built units, the imports check, the package's
# (the zip, and the installer installed, used and uninstalled) and the wine pass of the
# Linux build's black-box suites.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
win=${BUILD_WIN_DIR:-$here/build-win}
"$here/scripts/build_windows.sh"
cd "$win"
ctest -j"${JOBS:-$(nproc)}" --output-on-failure --timeout 600
