#!/usr/bin/env bash
# The Windows package, made from the package folder: a zip of the folder and an NSIS
# installer of it (diagmedia.nsi), holding the files package_files.sh lists; both reproducible:
# the files in name order, with the time of SOURCE_DATE_EPOCH (else of the source's last
# commit; to the even second) and fixed modes, the programs and DLLs stripped of their symbols and debugging
# sections by STRIP.
# Usage: make_package.sh ZIP SETUP PACKAGE_DIR VERSION STRIP [LEFT_OUT_PATTERN...]
set -euo pipefail
zip=$1 setup=$2 package=$(cd "$3" && pwd) version=$4 strip=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "make_package: $*" >&2; exit 1; }
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || true)}
[[ "$epoch" =~ ^[0-9]+$ ]] || fail "no SOURCE_DATE_EPOCH and no git commit to take the files' time from"
# To the even second, as a zip keeps times; strip writes it into the programs' headers.
epoch=$((epoch / 2 * 2))
export SOURCE_DATE_EPOCH=$epoch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$here/package_files.sh" "$package" "$@" >"$work/files"
[ -s "$work/files" ] || fail "the package folder $package is empty"
# Every folder below the package folder that holds a file, at any depth; a child sorts
# after its parent.
mapfile -t folders < <(awk -F/ '{ path = $1; for (i = 2; i <= NF; i++) { print path; path = path "/" $i } }' \
  "$work/files" | LC_ALL=C sort -u)

# The copy both are made from: the package folder's files as shipped, with fixed modes
# and times.
stage=$work/package
while IFS= read -r file; do
  install -D -m 644 "$package/$file" "$stage/$file"
  case "$file" in *.exe | *.dll) "$strip" --strip-all "$stage/$file" ;; esac
done <"$work/files"
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -exec touch -h -d "@$epoch" {} +

# The zip: no directory entries, no extra fields (owners, exact times); zip's times
# are local times, so the zone is fixed too.
(cd "$stage" && TZ=UTC zip -X -D -q -9 "$work/package.zip" -@ <"$work/files")

# The installer's file list: each file installed into its folder, and removed on
# uninstall, then its folders, deepest first, each only when it is empty.
windows() { printf '%s' "${1//\//\\}" | sed 's/\$/$$/g'; }
{
  echo '!macro InstallFiles'
  for folder in "" "${folders[@]}"; do
    echo "  SetOutPath \"\$INSTDIR$([ -n "$folder" ] && echo "\\$(windows "$folder")")\""
    while IFS= read -r file; do
      if [ "$(dirname "$file")" = "${folder:-.}" ]; then
        echo "  File \"$(printf '%s' "$stage/$file" | sed 's/\$/$$/g')\""
      fi
    done <"$work/files"
  done
  echo '!macroend'
  echo '!macro RemoveFiles'
  while IFS= read -r file; do echo "  Delete \"\$INSTDIR\\$(windows "$file")\""; done <"$work/files"
  for ((i = ${#folders[@]} - 1; i >= 0; i--)); do echo "  RMDir \"\$INSTDIR\\$(windows "${folders[i]}")\""; done
  echo '!macroend'
} >"$work/files.nsh"
size_kb=$(du -s --apparent-size --block-size=1024 "$stage" | cut -f1)
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DFILES="$work/files.nsh" -DSIZE_KB="$size_kb" \
  -DOUTFILE="$work/setup.exe" "$here/diagmedia.nsi" >"$work/makensis.log" || { cat "$work/makensis.log" >&2; fail "makensis failed"; }

mkdir -p "$(dirname "$zip")" "$(dirname "$setup")"
mv "$work/package.zip" "$zip"
mv "$work/setup.exe" "$setup"
