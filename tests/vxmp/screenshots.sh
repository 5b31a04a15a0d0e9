#!/bin/sh
# Renders vxmp's dialogs with the wx backend under Xvfb into PNG files, for a
# person to look at: the main dialog in its four layouts (and as a user who is
# not root, with the notice), the About box, the readme viewer, the release
# information, the update dialog (144) and the progress dialog (111) at 40 %.
#   tests/vxmp/screenshots.sh BUILD_DIR [OUT_DIR] [--require]
# OUT_DIR defaults to BUILD_DIR/screenshots. Exits 77 (skipped) when the
# program was not built (no wxWidgets) or xvfb-run is missing; with --require
# those are failures (exit 1), as CI wants them.
build="${1:-build}"
out="${2:-$build/screenshots}"
skip=77
[ "$2" = "--require" ] && out="$build/screenshots"
[ "$2" = "--require" ] || [ "$3" = "--require" ] && skip=1
bin="$build/tests/vxmp/vxmp_screenshots"
if [ ! -x "$bin" ]; then
  echo "screenshots: $bin was not built (vxmp without wxWidgets)"
  exit $skip
fi
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "screenshots: xvfb-run is not installed"
  exit $skip
fi
# -a picks a free display; GSETTINGS_BACKEND=memory keeps GTK off dconf;
# without overlay scrolling the pictures show the scroll bars that GTK would
# otherwise show only when the pointer comes near.
GSETTINGS_BACKEND=memory GTK_OVERLAY_SCROLLING=0 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$bin" "$out"
