#!/bin/sh
# Renders vxmp's dialogs with the wx backend under Xvfb into PNG files, for a
# person to look at: the main dialog in its four layouts (and as a user who is
# not root, with the notice), the About box, the readme viewer, the release
# information, the update dialog (144) and the progress dialog (111) at 40 %.
#   tests/vxmp/screenshots.sh BUILD_DIR [OUT_DIR] [--require]
# OUT_DIR defaults to BUILD_DIR/screenshots. Skipped (exit 77, the reason after
# "[  SKIPPED ]") when the program was not built (no wxWidgets) or xvfb-run is
# missing; with --require those are failures (exit 1), as CI wants them.
build="${1:-build}"
out="${2:-$build/screenshots}"
required=
[ "$2" = "--require" ] && out="$build/screenshots"
[ "$2" = "--require" ] || [ "$3" = "--require" ] && required=--require
skip() {
  if [ "$required" = --require ]; then echo "this build requires this test to run: $1"; exit 1; fi
  echo "[  SKIPPED ] $1"
  exit 77
}
bin="$build/tests/vxmp/vxmp_screenshots"
[ -x "$bin" ] || skip "$bin was not built (vxmp without wxWidgets)"
command -v xvfb-run >/dev/null 2>&1 || skip "xvfb-run is not installed (scripts/setup.sh installs it)"
# -a picks a free display; GSETTINGS_BACKEND=memory keeps GTK off dconf;
# without overlay scrolling the pictures show the scroll bars that GTK would
# otherwise show only when the pointer comes near.
GSETTINGS_BACKEND=memory GTK_OVERLAY_SCROLLING=0 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$bin" "$out"
