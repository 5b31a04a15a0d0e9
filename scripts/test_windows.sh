#!/usr/bin/env bash
# Builds the Windows programs and their package, the zip and the installer
# (scripts/build_windows.sh: build-win/ from the Linux build in BUILD_DIR, default build/),
# and runs their tests under wine: the cross-built units, the imports check, the package's
# (the zip, and the installer installed, used and uninstalled) and the wine pass of the
# Linux build's black-box suites, the win32 backend's among them, on one X server for the
# whole pass (a wine session's desktop has one window driver for all its programs).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
win=${BUILD_WIN_DIR:-$here/build-win}
"$here/scripts/build_windows.sh"
command -v Xvfb >/dev/null || { echo "Xvfb is missing: scripts/setup.sh installs it" >&2; exit 1; }
wineserver=/usr/lib/wine/wineserver
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
trap 'WINEPREFIX="$win/wineprefix" "$wineserver" -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null; rm -f "$display_file"' EXIT
# -displayfd writes the display's number once the server takes clients.
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$display_file" ] || { echo "Xvfb did not say its display" >&2; exit 1; }
export WINE_DISPLAY=":$(head -n1 "$display_file")"
cd "$win"
# The build prefix's wine server stays for the whole pass: one that ends after an idle spell
# (a long qemu boot of a medium) can go away while the next program connects, which then ends
# with 1 before it runs.
WINEPREFIX="$win/wineprefix" "$wineserver" -k 2>/dev/null || true
WINEPREFIX="$win/wineprefix" "$wineserver" -w
WINEPREFIX="$win/wineprefix" "$wineserver" -p
# wine's own services (and its desktop, on the pass's display), started once here rather
# than by the first test's program.
"$win/wine-run" wineboot </dev/null >/dev/null 2>&1
ctest -j"${JOBS:-$(nproc)}" --output-on-failure --timeout 600
