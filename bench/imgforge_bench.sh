#!/bin/sh
# imgforge against the real tools on the same tree (2,000 files in 20 folders, 200 MiB of
# random bytes), round by round in turn: an HDD and a FLASH image against mkfs.fat + mcopy
# of the tree into a partitioned image of the same size and cluster size, and a CD against
# xorriso -as mkisofs with the same boot diskette image. Prints each row as imgforge's
# median, the peer's median and their ratio.
# Usage: bench/imgforge_bench.sh [BUILD_DIR] [ROUNDS]    (from the source root)
set -eu
. "$(dirname "$0")/bench_lib.sh"
BUILD=${1:-build}
ROUNDS=${2:-5}
cmake --build "$BUILD" --target imgforge imgforge_boot command_timer -j8 >/dev/null
BUILD=$(cd "$BUILD" && pwd)
IMGFORGE=$BUILD/package/imgforge
TIMER=$BUILD/bench/command_timer

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PKG=$WORK/pkg
mkdir -p "$PKG/DIAGS" "$WORK/out"
cp -r "$BUILD/package/BOOT" "$PKG/"
# 20 folders of 100 files of 4 KiB to 200 KiB: 2,000 files, about 200 MiB.
seed=1
for d in $(seq -w 0 19); do
  mkdir -p "$PKG/DIAGS/DIR$d"
  for f in $(seq -w 0 99); do
    seed=$(( (seed * 1103515245 + 12345) % 2147483648 ))
    head -c $(( 4096 + seed % 200000 )) /dev/urandom > "$PKG/DIAGS/DIR$d/F$f.BIN"
  done
done
echo "[DiagVersion]" > "$PKG/DIAGS/VORNDIAG.INI"; echo A05 >> "$PKG/DIAGS/VORNDIAG.INI"
SECTORS=600000  # 293 MiB: imgforge picks 8 KiB clusters for it, and so does the peer
# BIOS-only media (Uefi = No), as the peers make them.
FLASH=4128768  # the largest flash drive, 2 GiB: 32 KiB clusters
cat > "$PKG/media.cfg" <<CFG
[HDD]
Source = DIAGS
Boot = BOOT
Sectors = $SECTORS
Uefi = No
[FLASH]
Source = DIAGS
Boot = BOOT
Uefi = No
[DISKETTE]
Source = DIAGS\\VORNDIAG.INI
Boot = BOOT
[CD]
Source = DIAGS
Boot = BOOT
Uefi = No
CFG
export MTOOLS_SKIP_CHECK=1

# The peer's hard disk or flash drive (IMAGE SECTORS SECTORS_PER_CLUSTER): the same MBR
# partition, mkfs.fat, then one mcopy of the tree. Like imgforge's, its old image is
# removed before the round, untimed.
cat > "$WORK/peer_fat.sh" <<PEER
set -e
truncate -s \$(( \$2 * 512 )) \$1
echo 'start=2048, type=6, bootable' | sfdisk -q --no-reread --no-tell-kernel \$1 >/dev/null
mkfs.fat -F 16 -s \$3 -n A05 --offset 2048 \$1 \$(( (\$2 - 2048) / 2 )) >/dev/null
mcopy -s -i \$1@@1048576 $PKG/DIAGS ::/
PEER
# The peer's CD: the same boot diskette (made by imgforge once, untimed) as El Torito image.
"$IMGFORGE" "$PKG/media.cfg" DISKETTE -vA05 -i"$WORK/fd.img" >/dev/null
cat > "$WORK/peer_cd.sh" <<PEER
exec xorriso -as mkisofs -quiet -R -J -V A05 -b BOOTDISK.IMG -c BOOT.CAT -o $WORK/out/peer.iso \
  -graft-points DIAGS=$PKG/DIAGS BOOTDISK.IMG=$WORK/fd.img
PEER

table_head "$ROUNDS rounds each, tree and images in $(df --output=fstype "$WORK" | tail -1) (page cache)" imgforge
row "HDD image of the tree (293 MiB, 8 KiB clusters) vs mkfs.fat + mcopy -s" \
  "rm -f $WORK/out/hdd.img" "$IMGFORGE $PKG/media.cfg HDD -vA05 -i$WORK/out/hdd.img" \
  "rm -f $WORK/out/peer_hdd.img" "sh $WORK/peer_fat.sh $WORK/out/peer_hdd.img $SECTORS 16"
row "FLASH image of the tree (2 GiB, 32 KiB clusters) vs mkfs.fat + mcopy -s" \
  "rm -f $WORK/out/flash.img" "$IMGFORGE $PKG/media.cfg FLASH -vA05 -t$FLASH -i$WORK/out/flash.img" \
  "rm -f $WORK/out/peer_flash.img" "sh $WORK/peer_fat.sh $WORK/out/peer_flash.img $FLASH 64"
row "CD image of the tree with a boot diskette vs xorriso -as mkisofs" \
  "rm -f $WORK/out/cd.iso" "$IMGFORGE $PKG/media.cfg CD -vA05 -NA05 -i$WORK/out/cd.iso" \
  "rm -f $WORK/out/peer.iso" "sh $WORK/peer_cd.sh"

# Both sides made the same thing.
for kind in hdd flash; do
  dd if="$WORK/out/$kind.img" of="$WORK/part.img" bs=1M skip=1 conv=sparse status=none
  fsck.fat -n "$WORK/part.img" >/dev/null || { echo "imgforge's $kind volume does not check out" >&2; exit 1; }
  rm -f "$WORK/part.img"
  ours=$(mdir -/ -b -i "$WORK/out/$kind.img@@1048576" ::/ | wc -l)
  theirs=$(mdir -/ -b -i "$WORK/out/peer_$kind.img@@1048576" ::/ | wc -l)
  [ "$ours" -eq "$theirs" ] || { echo "the $kind images list $ours and $theirs entries" >&2; exit 1; }
  mcopy -n -i "$WORK/out/$kind.img@@1048576" ::/DIAGS/DIR07/F42.BIN "$WORK/back.bin"
  cmp "$WORK/back.bin" "$PKG/DIAGS/DIR07/F42.BIN"
done
xorriso -indev "$WORK/out/cd.iso" -report_el_torito plain 2>/dev/null | grep -q 'BIOS  y  fd1.4' ||
  { echo "imgforge's CD has no floppy boot entry" >&2; exit 1; }
