#!/usr/bin/env bash
# Each program and DLL of a Windows package folder imports only Windows's own DLLs and
# DLLs that lie beside it: nothing else need be installed on the machine it runs on.
#   check_imports.sh OBJDUMP PACKAGE_DIR
set -euo pipefail
objdump=$1 package=$2
# What Windows 10 and 11 bring themselves.
system=" kernel32.dll msvcrt.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll
  comctl32.dll comdlg32.dll setupapi.dll cfgmgr32.dll ws2_32.dll shlwapi.dll version.dll ntdll.dll
  bcrypt.dll "
status=0 count=0
while IFS= read -r -d '' file; do
  count=$((count + 1))
  dir=$(dirname "$file")
  while read -r dll; do
    lower=${dll,,}
    if [[ $system == *" $lower "* ]]; then continue; fi
    if [ -n "$(find "$dir" -maxdepth 1 -iname "$dll" -print -quit)" ]; then continue; fi
    echo "${file#"$package"/} imports $dll, which is neither Windows's own nor beside it" >&2
    status=1
  done < <("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$package" \( -iname '*.exe' -o -iname '*.dll' \) -print0)
[ "$count" -gt 0 ] || { echo "no program in $package" >&2; exit 1; }
echo "$count files import only what Windows has or the package brings"
exit $status
