#!/usr/bin/env bash
# The SCSI layer against a real SCSI stack: boots Debian's kernel under
# qemu-system-x86 (TCG) with a busybox initramfs, a read-only scsi-cd holding
# an ISO and a scsi-hd with a serial number on virtio-scsi, runs scsi_probe
# (the layer's own commands through SG_IO) inside and checks its answers on
# the serial console.
#   tests/vxmp/guest/scsi_guest.sh BUILD_DIR
# The kernel and busybox packages are downloaded once into
# BUILD_DIR/guest-cache (apt-get download: nothing is installed on the host).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: scsi_guest.sh BUILD_DIR}" && pwd)
cache=$build/guest-cache
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target vxmp_scsi_probe >/dev/null
probe=$build/tests/vxmp/vxmp_scsi_probe

# ---- the packages, fetched once ----
mkdir -p "$cache"
kernel_package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/{print $2; exit}')
if [ -z "$kernel_package" ]; then
  apt-get update -qq
  kernel_package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/{print $2; exit}')
fi
(
  cd "$cache"
  ls "$kernel_package"_*.deb >/dev/null 2>&1 || apt-get download -q "$kernel_package" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true
  ls busybox-static_*.deb >/dev/null 2>&1 || apt-get download -q busybox-static 2>&1 | grep -v '^W: Download is performed unsandboxed' || true
)
kernel_deb=$(ls "$cache/$kernel_package"_*.deb)
busybox_deb=$(ls "$cache"/busybox-static_*.deb)
mkdir -p "$work/kernel" "$work/busybox"
dpkg-deb -x "$kernel_deb" "$work/kernel"
dpkg-deb -x "$busybox_deb" "$work/busybox"
busybox=$work/busybox/bin/busybox
vmlinuz=$(ls "$work"/kernel/boot/vmlinuz-*)
modules=$(ls -d "$work"/kernel/lib/modules/*)

# ---- the initramfs: busybox, the modules in load order, the probe ----
root=$work/initramfs
mkdir -p "$root"/{bin,dev,proc,sys,modules}
cp "$busybox" "$root/bin/busybox"
for applet in sh mount insmod sleep poweroff cat ls; do ln -s busybox "$root/bin/$applet"; done
cp "$probe" "$root/bin/scsi_probe"

order=()
module_file() { find "$modules" -name "$(echo "$1" | sed 's/[-_]/[-_]/g').ko" | head -n 1; }
add_module() {  # dependencies first, each once
  local name=$1 file deps dep
  for done_name in "${order[@]}"; do [ "$done_name" = "$name" ] && return; done
  file=$(module_file "$name")
  [ -n "$file" ] || { echo "no module $name in $kernel_package" >&2; exit 1; }
  deps=$(tr '\0' '\n' < "$file" | sed -n 's/^depends=//p' | tr ',' ' ')
  for dep in $deps; do add_module "$dep"; done
  order+=("$name")
  cp "$file" "$root/modules/$name.ko"
}
for m in crct10dif_generic virtio_pci virtio_scsi sr_mod sd_mod sg; do add_module "$m"; done

{
  echo '#!/bin/sh'
  echo 'mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev'
  for m in "${order[@]}"; do echo "insmod /modules/$m.ko"; done
  echo 'n=0; while [ ! -e /sys/block/sr0 ] || [ ! -e /sys/block/sda ]; do n=$((n+1)); [ $n -gt 200 ] && break; sleep 0.1; done'
  echo 'echo "probe start"; /bin/scsi_probe; echo "probe exit $?"'
  echo 'poweroff -f'
} > "$root/init"
chmod +x "$root/init"
(cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null) > "$work/initrd"

# ---- the drives ----
mkdir -p "$work/iso/DIAGS"
echo "vxmp guest test" > "$work/iso/DIAGS/README.TXT"
xorriso -as mkisofs -quiet -V VXMPTEST -o "$work/test.iso" "$work/iso" 2>"$work/xorriso.log" || {
  cat "$work/xorriso.log" >&2
  exit 1
}
truncate -s 64M "$work/disk.img"
iso_bytes=$(stat -c %s "$work/test.iso")

timeout 300 qemu-system-x86_64 -accel tcg -m 512 -nodefaults -no-reboot -display none -monitor none \
  -serial "file:$work/console.txt" -kernel "$vmlinuz" -initrd "$work/initrd" \
  -append "console=ttyS0 panic=-1 loglevel=3" \
  -device virtio-scsi-pci,id=scsi \
  -drive file="$work/test.iso",if=none,id=cd,media=cdrom,readonly=on,format=raw \
  -device scsi-cd,drive=cd,bus=scsi.0,scsi-id=0 \
  -drive file="$work/disk.img",if=none,id=hd,format=raw \
  -device scsi-hd,drive=hd,bus=scsi.0,scsi-id=1,serial=VXMPGUEST1,vendor=VORNTEST,product=GUESTDISK
console=$(tr -d '\r' < "$work/console.txt")
[ -z "${SCSI_GUEST_SHOW:-}" ] || echo "$console"

failed=0
expect() {  # a line of the console that must match
  if ! grep -qE "$1" <<<"$console"; then
    echo "scsi_guest: no line matches: $1" >&2
    failed=1
  fi
}
expect '^probe exit 0$'
expect '^disk sda number=0 dev=8:0 vendor=VORNTEST model=GUESTDISK rev=[^ ]+ serial=VXMPGUEST1 removable=0 usb=0 size=67108864$'
expect '^cd sr0 number=-1 dev=11:0 vendor=QEMU model=QEMU CD-ROM '
expect '^tur 0000$'
expect "^capacity $iso_bytes last $((iso_bytes / 2048 - 1))\$"
expect '^profile 0008$'                       # a CD-sized disc: CD-ROM
expect '^page2a 1 00 [0-9A-F]{2} 00 00 00 00 00 00 2A [0-9A-F]{2} [0-9A-F]{2} 00$'  # reads, writes nothing
expect '^read16 1 2048 CD001$'
expect '^beyond -1 05/21/00$'                # sense data of a real CHECK CONDITION
expect '^discinfo 1$'
expect '^descriptor type=5 removable=1 vendor=QEMU product=QEMU CD-ROM bus=0$'
expect '^writers 0$'                          # a read-only drive is no writer
if [ $failed -ne 0 ]; then
  echo "---- guest console ----" >&2
  echo "$console" >&2
  exit 1
fi
echo "scsi_guest: the layer's commands through SG_IO answered as expected"
