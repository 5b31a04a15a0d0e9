#!/usr/bin/env bash
# Builds the Windows programs (scripts/build_windows.sh: build-win/ from the Linux build in
# BUILD_DIR, default build/) and runs their tests under wine: the cross-built units, the
# imports check and the wine pass of the Linux build's black-box suites, the win32
# backend's among them on one X server for the whole pass (one wine session, one display).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
win=${BUILD_WIN_DIR:-$here/build-win}
"$here/scripts/build_windows.sh"
command -v Xvfb >/dev/null || { echo "Xvfb is missing: scripts/setup.sh installs it" >&2; exit 1; }
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -f "$display_file"' EXIT
# -displayfd writes the display's number once the server takes clients.
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$display_file" ] || { echo "Xvfb did not say its display" >&2; exit 1; }
export WINE_DISPLAY=":$(head -n1 "$display_file")"
cd "$win"
ctest -j"${JOBS:-$(nproc)}" --output-on-failure --timeout 600
