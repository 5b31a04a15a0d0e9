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
# The build prefix's wine server stays for the whole pass: one that ends after an idle spell
# (a long qemu boot of a medium) can go away while the next program connects, which then ends
# with 1 before it runs.
wineserver=/usr/lib/wine/wineserver
WINEPREFIX="$win/wineprefix" "$wineserver" -k 2>/dev/null || true
WINEPREFIX="$win/wineprefix" "$wineserver" -w
WINEPREFIX="$win/wineprefix" "$wineserver" -p
trap 'WINEPREFIX="$win/wineprefix" "$wineserver" -k 2>/dev/null || true' EXIT
# wine's own services, started once here rather than by the first test's program.
"$win/wine-run" wineboot </dev/null >/dev/null 2>&1
ctest -j"${JOBS:-$(nproc)}" --output-on-failure --timeout 600
