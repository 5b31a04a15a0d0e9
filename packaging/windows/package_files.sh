#!/usr/bin/env bash
# The files of the Windows package: those of the package folder, as paths below it in name
# order, without those whose names match a LEFT_OUT pattern (what the programs leave in the
# folder when they run from the build). A link or other special file in the folder fails,
# as no package could hold what the folder shows.
# Usage: package_files.sh PACKAGE_DIR [LEFT_OUT_PATTERN...]
set -euo pipefail
cd "$1"
shift
odd=$(find . ! -type f ! -type d)
[ -z "$odd" ] || { echo "package_files: the package folder holds files that are not regular files: $odd" >&2; exit 1; }
find . -type f -printf '%P\n' | LC_ALL=C sort | while IFS= read -r file; do
  for pattern in "$@"; do
    # shellcheck disable=SC2053 # the pattern is a glob
    [[ "${file##*/}" == $pattern ]] && continue 2
  done
  printf '%s\n' "$file"
done
