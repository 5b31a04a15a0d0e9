#!/bin/sh
# Renders vxmp's dialogs with the win32 backend under wine into PNG files, beside the wx
# ones (tests/vxmp/screenshots.sh): the Windows build's vxmp_screenshots asks for each
# picture with a line "SHOT <file name> <X window id>" and waits for the file, which
# ImageMagick's import takes from the pass's X server ($WINE_DISPLAY, scripts/test_windows.sh).
#   tests/windows/screenshots.sh WINE_RUN PROGRAM OUT_DIR
# The exit code is the program's: the number of pictures that could not be saved.
set -eu
wine_run=$1 program=$2 out=$3
[ -n "${WINE_DISPLAY:-}" ] || { echo "WINE_DISPLAY is not set: scripts/test_windows.sh runs this on its X server"; exit 1; }
mkdir -p "$out"
rm -f "$out"/*.png
status=$(mktemp)
trap 'rm -f "$status"' EXIT
{
  code=0
  VXMP_BACKEND=win32 "$wine_run" "$program" "Z:$out" </dev/null || code=$?
  echo "$code" >"$status"
} | while IFS= read -r line; do
  case $line in
    "SHOT "*)
      set -- $line
      # Under another name until it is whole: the program takes the file as the answer.
      if import -display "$WINE_DISPLAY" -window "$3" -define png:exclude-chunks=date,time "png:$out/$2.part"; then
        mv "$out/$2.part" "$out/$2"
      else
        echo "screenshots: import could not take $2"
      fi ;;
    *) printf '%s\n' "$line" ;;
  esac
done
code=$(cat "$status")
exit "${code:-1}"
