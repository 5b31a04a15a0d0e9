#!/usr/bin/env bash
# The Windows package against the package folder it was made from: the zip holds exactly
# the folder's files (without what the programs leave there when they run), in name
# order, with the folder's bytes (the programs and DLLs stripped) and one time; the
# manual is in it as plain ASCII text with CR LF line ends, with every program's page;
# and making the package again from a copy of the folder, with other file times and modes,
# in another time zone, gives the same zip and installer, byte for byte.
# Usage: package_test.sh ZIP SETUP MAKE_PACKAGE PACKAGE_DIR VERSION STRIP [LEFT_OUT_PATTERN...]
set -euo pipefail
zip=$(realpath "${1:?usage: package_test.sh ZIP SETUP MAKE_PACKAGE PACKAGE_DIR VERSION STRIP [PATTERN...]}")
setup=$(realpath "$2") make_package=$3 package=$4 version=$5 strip=$6
shift 6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }
# The time make_package.sh gave every file, which the zip keeps exactly.
times=$(TZ=UTC unzip -Z -T "$zip" | awk '/^-/ { print $7 }' | sort -u)
[[ "$times" =~ ^([0-9]{8})\.([0-9]{2})([0-9]{2})([0-9]{2})$ ]] || fail "the zip's entries have other times than one: $times"
epoch=$(TZ=UTC date -d "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}:${BASH_REMATCH[3]}:${BASH_REMATCH[4]}" +%s)
export SOURCE_DATE_EPOCH=$epoch

"$(dirname "$make_package")/package_files.sh" "$package" "$@" >"$work/expected"
grep -qx 'Manual.txt' "$work/expected" || fail "the package folder has no Manual.txt"
unzip -Z1 "$zip" >"$work/listed"
diff "$work/expected" "$work/listed" || fail "the zip does not list the package folder's files in name order"

mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip"
while IFS= read -r file; do
  original=$package/$file
  case "$file" in
    *.exe | *.dll)
      "$strip" --strip-all -o "$work/stripped" "$original"
      original=$work/stripped
      ;;
  esac
  cmp "$original" "$work/zip/$file" || fail "$file in the zip differs from the package folder's"
done <"$work/expected"

manual=$work/zip/Manual.txt
[ "$(grep -c $'\r$' "$manual")" -eq "$(wc -l <"$manual")" ] || fail "a line of Manual.txt does not end in CR LF"
! LC_ALL=C grep -q $'[^\t\r -~]' "$manual" || fail "Manual.txt holds other than plain ASCII text"
for page in VXMP IMGFORGE SYSVOLSH; do
  grep -qE "^$page\(1\) +User Commands +$page\(1\)"$'\r$' "$manual" || fail "Manual.txt lacks the page $page(1)"
done
[ "$(grep -c $'^EXIT STATUS\r$' "$manual")" -eq 3 ] || fail "Manual.txt lacks a page's EXIT STATUS"

# Again, from a copy of the folder with other times and modes, in another zone.
cp -r "$package" "$work/copy"
find "$work/copy" -exec touch -d '2001-02-03 04:05' {} +
chmod -R go-r "$work/copy"
TZ=Asia/Tokyo "$make_package" "$work/again.zip" "$work/again.exe" "$work/copy" "$version" "$strip" "$@"
cmp "$zip" "$work/again.zip" || fail "the zip is not made again with the same bytes"
cmp "$setup" "$work/again.exe" || fail "the installer is not made again with the same bytes"
echo "package_test: all passed"
