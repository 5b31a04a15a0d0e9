#!/usr/bin/env bash
# The Windows installer as a user runs it, in a fresh wine prefix of its own: a silent
# install (/S) puts the package's files into Program Files (the zip's very bytes), the
# Start-menu links and the uninstall key; the installed programs then do real work there
# (imgforge.exe makes an HDD image and an ISO image, sysvolsh.exe writes onto the HDD
# image, vxmp.exe in script mode installs the diagnostics on a simulated USB flash drive
# and updates the image's utility partition through the installed shell), each checked
# with fsck.fat, mtools and isoinfo; then a silent uninstall leaves nothing it installed
# (files, folders, links, key) and keeps what was put into the install folder since.
# Usage: installer_test.sh SETUP ZIP WINE64 WINESERVER
set -euo pipefail
setup=$(realpath "${1:?usage: installer_test.sh SETUP ZIP WINE64 WINESERVER}") zip=$(realpath "$2")
wine=$3 wineserver=$4
work=$(mktemp -d)
fail() { echo "installer_test: $*" >&2; exit 1; }
step() { echo "== $*"; }
# The prefix's own wine server goes with the prefix; HOME too, so that wine makes its
# folders for the user in the test's folder, and no menu entries on the desktop.
export WINEPREFIX=$work/prefix HOME=$work/home WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml,winemenubuilder.exe='
unset DISPLAY WAYLAND_DISPLAY
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$HOME" "$work/cwd"
# A path of the test's as the Windows programs see it: the Linux root is drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
run() { "$wine" "$@" </dev/null; }

step "a fresh wine prefix"
"$wine" wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; fail "wineboot -i failed"; }
"$wineserver" -w

step "silent install"
run "$setup" /S || fail "the installer ended with $?"
"$wineserver" -w
dir="$WINEPREFIX/drive_c/Program Files/diagmedia"
installed='C:\Program Files\diagmedia'
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/diagmedia"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\diagmedia'
mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip"
diff -r -x Uninstall.exe "$work/zip" "$dir" || fail "the installed files are not the zip's"
[ -f "$dir/Uninstall.exe" ] || fail "no Uninstall.exe"
for link in vxmp Manual; do
  [ -f "$menu/$link.lnk" ] || fail "no Start-menu link $link.lnk"
done
strings -a "$menu/vxmp.lnk" | grep -qxF "$installed\\vxmp.exe" || fail "vxmp.lnk does not start $installed\\vxmp.exe"
strings -a -el "$menu/vxmp.lnk" | grep -qxF "$installed" || fail "vxmp.lnk does not start vxmp in its own folder"
strings -a "$menu/Manual.lnk" | grep -qxF "$installed\\Manual.txt" || fail "Manual.lnk does not open the manual"
run reg query "$key" | tr -d '\r' >"$work/key"
for value in "DisplayName    REG_SZ    diagmedia " "InstallLocation    REG_SZ    $installed" \
             "UninstallString    REG_SZ    \"$installed\\Uninstall.exe\"" \
             "QuietUninstallString    REG_SZ    \"$installed\\Uninstall.exe\" /S"; do
  grep -qF "    $value" "$work/key" || fail "the uninstall key lacks \"$value\": $(cat "$work/key")"
done

step "the installed imgforge.exe: an HDD image and an ISO image"
cd "$work/cwd"
run "$installed\\imgforge.exe" "$installed\\media.cfg" HDD -vA05 -idisk.img || fail "imgforge.exe HDD ended with $?"
dd if=disk.img of=volume.img bs=512 skip=2048 status=none
fsck.fat -n volume.img || fail "fsck.fat finds faults in the HDD image"
mdir -i disk.img@@1M ::/DIAGS | grep -q VORNDIAG || fail "mdir finds no VORNDIAG.INI on the HDD image"
run "$installed\\imgforge.exe" "$installed\\media.cfg" CD -vA05 -NA05 -icd.iso || fail "imgforge.exe CD ended with $?"
isoinfo -d -i cd.iso | grep -q '^Volume id: A05' || fail "isoinfo does not read the ISO image"
isoinfo -f -i cd.iso | grep -q '^/DIAGS/VORNDIAG.INI;1$' || fail "the ISO image lacks DIAGS"

step "the installed sysvolsh.exe writes onto the image"
echo "copied by the installed shell" >local.txt
SYSVOLSH_DEVICE=$(windows_path "$work/cwd/disk.img") run "$installed\\UP\\sysvolsh.exe" /P1 MD '\NEWDIR' \
  || fail "sysvolsh.exe MD ended with $?"
SYSVOLSH_DEVICE=$(windows_path "$work/cwd/disk.img") run "$installed\\UP\\sysvolsh.exe" /P1 COPYHD2SYS local.txt \
  '\NEWDIR\LOCAL.TXT' || fail "sysvolsh.exe COPYHD2SYS ended with $?"
[ "$(mtype -i disk.img@@1M ::/NEWDIR/LOCAL.TXT)" = "copied by the installed shell" ] || fail "mtype does not read the copy"

step "the installed vxmp.exe installs the diagnostics on a simulated USB flash drive"
# A substitute system root with one USB disk, laid out as sysfs lays one out.
root=$work/root
usb=devices/pci0000:00/0000:00:14.0/usb1/1-1
scsi=$usb/1-1:1.0/host1/target1:0:0/1:0:0:0
mkdir -p "$root/sys/$scsi/block/sdb" "$root/sys/block" "$root/dev" "$root/tmp"
ln -s ../.. "$root/sys/$scsi/block/sdb/device"
ln -s "../$scsi/block/sdb" "$root/sys/block/sdb"
echo 8:16 >"$root/sys/$scsi/block/sdb/dev"
echo 1 >"$root/sys/$scsi/block/sdb/removable"
echo $((16000000 / 512)) >"$root/sys/$scsi/block/sdb/size"
echo 'VORNSIM ' >"$root/sys/$scsi/vendor"
echo 'FLASH DISK      ' >"$root/sys/$scsi/model"
echo 1.00 >"$root/sys/$scsi/rev"
echo SIM0001 >"$root/sys/$usb/serial"
echo abcd >"$root/sys/$usb/idVendor"
truncate -s 16000000 "$root/dev/sdb"
printf '%s\n' "vendor = VORNSIM" "product = FLASH DISK" "revision = 1.00" "serial = SIM0001" "removable = yes" \
  "medium = present" >"$root/dev/sdb.desc"
# As its Start-menu link starts it: in its own folder.
vxmp() {
  printf '%s\n' "$@" >"$work/script.vxs"
  (cd "$dir" && VXMP_BACKEND=headless VXMP_SYSROOT=$(windows_path "$root") VXMP_SCRIPT=$(windows_path "$work/script.vxs") \
     VXMP_SCRIPT_TIMEOUT=60 run "$installed\\vxmp.exe") >"$work/vxmp.out" 2>&1 \
    || { cat "$work/vxmp.out"; fail "vxmp.exe's script did not run to its end"; }
  cat "$work/vxmp.out"
}
vxmp "expect-dialog 101" "press 1000" "expect-dialog 105" "press 1" \
  "expect-box Success! | The diagnostics were successfully installed on the USB flash drive." \
  "expect-dialog 101" "press 1045" "wait-exit"
dd if="$root/dev/sdb" of=flash.img bs=512 skip=2048 status=none
fsck.fat -n flash.img || fail "fsck.fat finds faults on the USB flash drive"
mdir -i "$root/dev/sdb@@1M" ::/DIAGS | grep -q VORNDIAG || fail "mdir finds no VORNDIAG.INI on the USB flash drive"
mdir -i "$root/dev/sdb@@1M" ::/EFI/BOOT | grep -q BOOTX64 || fail "the USB flash drive has no UEFI boot path"

step "the installed vxmp.exe updates the utility partition through the installed shell"
# The image as the utility partition (type DE), with an old file that the update removes
# and without the one it copies; the shell that vxmp starts finds it by sysvolsh.dev,
# which a technician puts into the package folder (it stays on uninstall).
printf '\xde' | dd of=disk.img bs=1 seek=$((0x1BE + 4)) conv=notrunc status=none
echo old | mcopy -i disk.img@@1M - ::/DIAGS/OLDDIAG.TXT
mdel -i disk.img@@1M ::/DIAGS/DIAGS.TXT
printf '%s\r\n' "$(windows_path "$work/cwd/disk.img")" >"$dir/sysvolsh.dev"
vxmp "expect-dialog 101" "press 1005" "expect-dialog 144" "press 1" \
  "expect-box Success! | The diagnostic partition was successfully updated." \
  "expect-dialog 101" "press 1045" "wait-exit"
dd if=disk.img of=volume.img bs=512 skip=2048 status=none
fsck.fat -n volume.img || fail "fsck.fat finds faults in the updated partition"
mdir -b -i disk.img@@1M ::/DIAGS >"$work/diags"
grep -q '::/DIAGS/DIAGS.TXT' "$work/diags" || fail "the update copied no DIAGS.TXT: $(cat "$work/diags")"
! grep -q OLDDIAG "$work/diags" || fail "the update left OLDDIAG.TXT"

step "silent uninstall"
mkdir -p "$dir/DIAGS/MINE"
echo "a technician's notes" >"$dir/DIAGS/MINE/NOTES.TXT"
# Nothing it installed may be left; the uninstaller runs a copy of itself from the temporary
# folder, so its end is the wine server's.
(cd "$work/zip" && find . -type f -printf '%P\n') >"$work/installed"
echo Uninstall.exe >>"$work/installed"
run "$installed\\Uninstall.exe" /S || fail "the uninstaller ended with $?"
"$wineserver" -w
while IFS= read -r file; do
  [ ! -e "$dir/$file" ] || fail "the uninstaller left $file"
done <"$work/installed"
[ -d "$dir" ] || fail "the uninstaller removed the install folder and the files put there since the install"
left=$(cd "$dir" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "DIAGS DIAGS/MINE DIAGS/MINE/NOTES.TXT sysvolsh.dev " ] \
  || fail "the install folder holds other than the files put there since the install: $left"
[ "$(cat "$dir/DIAGS/MINE/NOTES.TXT")" = "a technician's notes" ] || fail "the technician's notes changed"
[ ! -e "$menu" ] || fail "the Start-menu folder is left: $(ls "$menu")"
if run reg query "$key" >/dev/null 2>&1; then fail "the uninstall key is left"; fi
echo "installer_test: all passed"
