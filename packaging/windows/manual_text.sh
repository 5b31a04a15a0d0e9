#!/usr/bin/env bash
# The manual of the Windows package: the manual pages rendered as plain ASCII text, one
# after the other, with CR LF line ends (what Notepad shows as it should).
# Usage: manual_text.sh OUTPUT VERSION PAGE...
set -euo pipefail
out=$1 version=$2
shift 2
{
  printf '%s\n' "diagmedia $version for Windows: the manual pages of the programs" "" \
    "The pages are those of every build. On Windows the package folder is the folder" \
    "the programs are in (the installer puts it in C:\\Program Files\\diagmedia), and the" \
    "administrator rights they name are those of the Administrators group." ""
  for page in "$@"; do
    # No hyphenation, no overstriking or escape sequences: text a plain editor shows.
    groff -t -man -Wbreak -rHY=0 -Tascii -P-cbou "$page"
    printf '\n'
  done
} | sed 's/$/\r/' >"$out.new"
mv "$out.new" "$out"
