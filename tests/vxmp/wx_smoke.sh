#!/bin/sh
# Runs the wx backend's smoke test under Xvfb.
#   tests/vxmp/wx_smoke.sh BUILD_DIR [--require]
# Exits 77 (skipped) when the test was not built (no wxWidgets) or xvfb-run is
# missing; with --require those are failures (exit 1), as CI wants them.
build="${1:-build}"
skip=77
[ "$2" = "--require" ] && skip=1
bin="$build/tests/vxmp/vxmp_wx_smoke"
if [ ! -x "$bin" ]; then
  echo "wx smoke: $bin was not built (vxmp without wxWidgets)"
  exit $skip
fi
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "wx smoke: xvfb-run is not installed"
  exit $skip
fi
# -a picks a free display; GSETTINGS_BACKEND=memory keeps GTK off dconf.
GSETTINGS_BACKEND=memory exec xvfb-run -a -s "-screen 0 1600x1000x24" "$bin"
