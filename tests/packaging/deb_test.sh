#!/usr/bin/env bash
# The Debian package as a user gets it: built by cpack from a finished build folder,
# checked by lintian (no errors), installed with dpkg into a fresh root, and there the
# installed programs do their work: imgforge builds images that fsck.fat and mtools
# accept, sysvolsh runs commands on one, and vxmp runs a script to its end (an update of
# the partition through the installed shell). Also: the manual pages render, and
# --help and --version answer with no disk named and none present.
# Usage: tests/packaging/deb_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: deb_test.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "deb_test: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "cpack"
(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/cpack/diagmedia_*.deb)
dpkg-deb -f "$deb" Depends | tee "$work/depends"
grep -q 'libwxgtk3.2' "$work/depends" || fail "no dependency on the wx library"
grep -q 'libisofs' "$work/depends" || fail "no dependency on libisofs"
if dpkg-deb -c "$deb" | grep -E '/[^/]*(_tests?|_bench|bench_|fuzz|standin|probe|screenshots|smoke|app_icons)[^/]*$|\.a$|/include/'; then
  fail "the package holds files of the build or the tests"
fi

step "lintian"
lintian_status=0
lintian --fail-on error --display-level '>=info' "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors (exit $lintian_status)"
if command -v desktop-file-validate >/dev/null; then
  dpkg-deb -x "$deb" "$work/unpacked"
  desktop-file-validate "$work/unpacked/usr/share/applications/org.diagmedia.vxmp.desktop"
fi

step "dpkg into a fresh root"
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
# The host's package list, so that dpkg checks the package's dependencies against it.
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
touch "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-not-root --path-include='/usr/share/man/*' -i "$deb" >"$work/dpkg.log" 2>&1 \
  || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
dpkg --root="$root" -L diagmedia | grep -q '^/usr/lib/diagmedia/UP/sysvolsh$' || fail "dpkg does not list the shell"
pkg="$root/usr/lib/diagmedia"
bin="$root/usr/bin"
for p in "$pkg/vxmp" "$pkg/imgforge" "$pkg/UP/sysvolsh"; do
  if ldd "$p" 2>&1 | grep -q 'not found'; then ldd "$p"; fail "$p misses a library"; fi
done

step "--help and --version with no disk named and none present"
mkdir -p "$work/none/sys/block" "$work/none/dev" "$work/run" "$work/cwd"
chmod 700 "$work/run"
for args in --help --version; do
  out=$(cd "$work/cwd" && env -u SYSVOLSH_DEVICE SYSVOLSH_SYSROOT="$work/none" XDG_RUNTIME_DIR="$work/run" \
        "$bin/sysvolsh" $args) || fail "sysvolsh $args failed"
  case "$args" in
    --help) [[ "$out" == "Usage: sysvolsh "* ]] || fail "sysvolsh --help: $out" ;;
    --version) [[ "$out" == "sysvolsh (diagmedia) "* ]] || fail "sysvolsh --version: $out" ;;
  esac
  out=$(cd "$work/cwd" && "$bin/imgforge" $args) || fail "imgforge $args failed"
  [[ "$out" == "Usage: imgforge "* || "$out" == "imgforge (diagmedia) "* ]] || fail "imgforge $args: $out"
done
left=$(find "$work/run" "$work/cwd" -mindepth 1)
[ -z "$left" ] || fail "--help or --version left files: $left"

step "manual pages"
for page in sysvolsh imgforge vxmp; do
  file="$root/usr/share/man/man1/$page.1.gz"
  [ -f "$file" ] || fail "$file is not installed"
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' man --warnings -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page warns: $warnings"
done
MANPATH="$root/usr/share/man" MANWIDTH=80 man sysvolsh 2>/dev/null | grep -q '^EXIT STATUS' \
  || fail "man sysvolsh does not render"

step "imgforge builds images from the installed package"
cd "$work/cwd"
"$bin/imgforge" "$pkg/media.cfg" DISKETTE -vA05 -ifloppy.img
fsck.fat -n floppy.img
"$bin/imgforge" "$pkg/media.cfg" HDD -vA05 -idisk.img
dd if=disk.img of=volume.img bs=512 skip=2048 status=none
fsck.fat -n volume.img
mdir -i disk.img@@1M ::/DIAGS | grep -q VORNDIAG || fail "mdir finds no VORNDIAG.INI on the HDD image"

step "sysvolsh runs commands on the image"
echo "copied by the installed shell" >local.txt
export SYSVOLSH_DEVICE="$work/cwd/disk.img" XDG_RUNTIME_DIR="$work/run"
"$bin/sysvolsh" /P1 MD '\NEWDIR'
"$bin/sysvolsh" /P1 COPYHD2SYS local.txt '\NEWDIR\LOCAL.TXT'
mdir -i disk.img@@1M ::/NEWDIR | grep -q LOCAL || fail "mdir does not see the shell's copy"
[ "$(mtype -i disk.img@@1M ::/NEWDIR/LOCAL.TXT)" = "copied by the installed shell" ] || fail "the copy differs"
unset SYSVOLSH_DEVICE

step "vxmp runs a script: the partition update through the installed shell"
# The update looks for the utility partition (type DE) on the disk that the package
# folder names in sysvolsh.dev, as vxmp starts the shell with no environment of its own.
printf '\xde' | dd of=disk.img bs=1 seek=$((0x1BE + 4)) conv=notrunc status=none
echo "$work/cwd/disk.img" >"$pkg/sysvolsh.dev"
mkdir -p "$work/sysroot/sys/block" "$work/sysroot/dev" "$work/sysroot/tmp"
cat >update.script <<'SCRIPT'
expect-dialog 101
expect-text 1008 Diagnostic Version A05
press 1005
expect-dialog 144
press 1
expect-box Success! | The diagnostic partition was successfully updated.
expect-dialog 101
press 1045
wait-exit
SCRIPT
out=$(VXMP_SYSROOT="$work/sysroot" VXMP_SCRIPT="$work/cwd/update.script" VXMP_SCRIPT_TIMEOUT=20 "$bin/vxmp") \
  || { echo "$out"; fail "vxmp's script did not run to its end"; }
echo "$out"
grep -q '^DIALOG close 101$' <<<"$out" || fail "the main dialog did not close"
rm "$pkg/sysvolsh.dev"
mdir -i disk.img@@1M ::/DIAGS | grep -q 'DIAGS *TXT' || fail "the update left no DIAGS.TXT"

step "vxmp with no display: --help and --version answer, plain vxmp says why in one line"
for args in --help --version; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/vxmp" $args) || fail "vxmp $args failed"
  [[ "$out" == "Usage: vxmp "* || "$out" == "vxmp (diagmedia) "* ]] || fail "vxmp $args: $out"
done
status=0
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/vxmp" 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "vxmp without a display ended with $status (not 1): $out"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "vxmp without a display said more than one line: $out"

step "an ordinary user makes an image and an ISO on the default paths (headless and wx)"
# Everyone may pass through to the installed package; the user (nobody) has a home of
# its own and nothing else that is writable.
chmod 755 "$work"
user=65534
as_user=(setpriv --reuid=$user --regid=$user --clear-groups)
before=$(find "$pkg" -printf '%p %s %T@\n' | sort)
for backend in headless wx; do
  home="$work/home-$backend"
  mkdir -p "$home" "$work/userroot-$backend/sys/block" "$work/userroot-$backend/dev" "$work/userroot-$backend/tmp"
  chown $user:$user "$home"
  chmod 700 "$home"
  chmod 1777 "$work/userroot-$backend/tmp"
  cat >"$work/user.script" <<SCRIPT
expect-dialog 101
expect-box Notice | You must be a member of the local administrators group to access the USB flash drive, diagnostic partition update or built in CD burning features of this program.
press 1001
expect-dialog 106
expect-text 1015 $home/diags.img
press 1
expect-box Success! | The image file was successfully created.
expect-dialog 101
press 1002
expect-dialog 109
expect-text 1016 $home/diags.iso
press 1
expect-box Success! | The CD ISO image file was successfully created.
expect-dialog 101
press 1045
wait-exit
SCRIPT
  chmod 644 "$work/user.script"
  run=("${as_user[@]}" env -i HOME="$home" PATH=/usr/bin:/bin)
  if [ $backend = wx ]; then
    command -v xvfb-run >/dev/null || fail "the wx run needs xvfb-run (scripts/setup.sh installs it)"
    run+=(xvfb-run -a -s "-screen 0 1600x1000x24" env GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1)
  fi
  run+=(env VXMP_SYSROOT="$work/userroot-$backend" VXMP_SCRIPT="$work/user.script" VXMP_SCRIPT_TIMEOUT=60
        VXMP_BACKEND=$backend)
  out=$(cd / && "${run[@]}" "$bin/vxmp" 2>&1) || { echo "$out"; fail "the user's script did not run to its end ($backend)"; }
  for file in diags.img diags.iso; do
    [ -f "$home/$file" ] || fail "no $home/$file ($backend): $out"
    [ "$(stat -c %u "$home/$file")" = $user ] || fail "$home/$file is not the user's"
  done
  dd if="$home/diags.img" of="$work/volume.img" bs=512 skip=2048 status=none
  fsck.fat -n "$work/volume.img" >/dev/null || fail "fsck.fat finds faults in the user's image ($backend)"
  isoinfo -d -i "$home/diags.iso" | grep -q '^Volume id: A05' || fail "isoinfo does not read the user's ISO ($backend)"
  isoinfo -f -i "$home/diags.iso" | grep -q '^/DIAGS/VORNDIAG.INI;1$' || fail "the user's ISO lacks DIAGS ($backend)"
done

step "the shell's log of a user in the package folder goes to the user's state folder"
home="$work/home-headless"
cp "$work/cwd/disk.img" "$home/disk.img"
chown $user:$user "$home/disk.img"
(cd "$pkg" && "${as_user[@]}" env -i HOME="$home" SYSVOLSH_DEVICE="$home/disk.img" XDG_RUNTIME_DIR="$home" \
  "$bin/sysvolsh" /P1 DIR >/dev/null) || fail "the user's sysvolsh DIR failed"
[ -s "$home/.local/state/diagmedia/sysvolsh.log" ] \
  || fail "no log in $home/.local/state/diagmedia: $(ls -la "$home/.local/state/diagmedia" 2>&1)"
after=$(find "$pkg" -printf '%p %s %T@\n' | sort)
[ "$before" = "$after" ] || fail "the user's runs changed the package folder: $(diff <(echo "$before") <(echo "$after"))"

step "dpkg removes it again"
dpkg --root="$root" --force-not-root -r diagmedia >"$work/dpkg-r.log" 2>&1 || { cat "$work/dpkg-r.log"; fail "dpkg -r failed"; }
[ ! -e "$pkg" ] && [ ! -e "$bin/sysvolsh" ] || fail "files are left after dpkg -r: $(find "$root/usr" -type f | head)"
echo "deb_test: all passed"
