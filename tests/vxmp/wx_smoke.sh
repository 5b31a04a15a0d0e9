#!/bin/sh
# Runs the wx backend's smoke test under Xvfb.
#   tests/vxmp/wx_smoke.sh BUILD_DIR [--require]
# Skipped (exit 77, the reason after "[  SKIPPED ]") when the test was not built
# (no wxWidgets) or xvfb-run is missing; with --require those are failures
# (exit 1), as CI wants them.
build="${1:-build}"
skip() {
  if [ "$required" = --require ]; then echo "this build requires this test to run: $1"; exit 1; fi
  echo "[  SKIPPED ] $1"
  exit 77
}
required=$2
bin="$build/tests/vxmp/vxmp_wx_smoke"
[ -x "$bin" ] || skip "$bin was not built (vxmp without wxWidgets)"
command -v xvfb-run >/dev/null 2>&1 || skip "xvfb-run is not installed (scripts/setup.sh installs it)"
# -a picks a free display; GSETTINGS_BACKEND=memory keeps GTK off dconf.
GSETTINGS_BACKEND=memory exec xvfb-run -a -s "-screen 0 1600x1000x24" "$bin"
