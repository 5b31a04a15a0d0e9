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
# The build prefix's wine server stays for the whole pass, so that no program connects to
# one that is ending after an idle spell (a long qemu boot of a medium).
WINEPREFIX="$win/wineprefix" "$wineserver" -k 2>/dev/null || true
WINEPREFIX="$win/wineprefix" "$wineserver" -w
WINEPREFIX="$win/wineprefix" "$wineserver" -p
# wine's own services (and its desktop, on the pass's display), started once here rather
# than by the first test's program.
"$win/wine-run" wineboot </dev/null >/dev/null 2>&1
# A program started under wine on a loaded machine now and then ends with 1 before it prints
# anything (about once in two full passes here, never when its suite runs alone, never on
# Linux): a failed test gets one more run, and every test that needed it is named at the end.
log="$win/wine-pass.log"
status=0
ctest -j"${JOBS:-$(nproc)}" --output-on-failure --timeout 600 --repeat until-pass:2 | tee "$log" || status=$?
if grep -q '\*\*\*Failed\|\*\*\*Timeout' "$log"; then
  echo "== passed only on a second run (or not at all):"
  grep -o 'Test *#[0-9]*: [^ ]*' "$log" | sort | uniq -d | sed 's/^/   /'
fi
exit "$status"
