#!/bin/sh
# imgforge against the real tools on the same tree (2,000 files in 20 folders, 200 MiB of
# random bytes), round by round in turn, each side's image flushed to the disk at its end
# (imgforge flushes before it renames its image into place; the peers get `sync --data`):
# - an HDD and a FLASH image against mkfs.fat + mcopy of the tree into a partitioned image
#   of the same size and cluster size;
# - a CD against genisoimage and against xorriso -as mkisofs with the same boot diskette
#   image (xorriso with the same hybrid MBR and GPT);
# - an image over the image of the round before against one onto a new path, whose old
#   image of the same size is removed in its timed command: replacing costs what removing
#   the old one costs;
# - the floor: dd of the finished image into a new file (bs=4M conv=sparse,fsync).
# Prints each row as imgforge's median, the peer's median and their ratio;
# bench/ranges.sh runs it several times and gives each figure's range.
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
exec sync --data \$1
PEER
# The peers' CD: the same boot diskette (made by imgforge once, untimed) as El Torito image.
"$IMGFORGE" "$PKG/media.cfg" DISKETTE -vA05 -i"$WORK/fd.img" >/dev/null
cat > "$WORK/peer_genisoimage.sh" <<PEER
set -e
genisoimage -quiet -R -J -V A05 -b BOOTDISK.IMG -c BOOT.CAT -o $WORK/out/peer.iso \
  -graft-points DIAGS=$PKG/DIAGS BOOTDISK.IMG=$WORK/fd.img
exec sync --data $WORK/out/peer.iso
PEER
cat > "$WORK/peer_xorriso.sh" <<PEER
set -e
xorriso -as mkisofs -quiet -R -J -V A05 -isohybrid-mbr $PKG/BOOT/mbr.bin \
  -b BOOTDISK.IMG -c BOOT.CAT -isohybrid-gpt-basdat -o $WORK/out/peer.iso \
  -graft-points DIAGS=$PKG/DIAGS BOOTDISK.IMG=$WORK/fd.img
exec sync --data $WORK/out/peer.iso
PEER
# Removes OLD, then runs the command: each side of the rows of an image over an old one
# removes an image (or nothing) and makes one.
cat > "$WORK/remove_then.sh" <<'PEER'
rm -f "$1"
shift
exec "$@"
PEER

table_head "$ROUNDS rounds each, tree and images in $(df --output=fstype "$WORK" | tail -1) (page cache), every image flushed" imgforge
O=$WORK/out
HDD="$IMGFORGE $PKG/media.cfg HDD -vA05"
FLASHED="$IMGFORGE $PKG/media.cfg FLASH -vA05 -t$FLASH"
CD="$IMGFORGE $PKG/media.cfg CD -vA05 -NA05"
row "HDD image of the tree (293 MiB, 8 KiB clusters) vs mkfs.fat + mcopy -s" \
  "rm -f $O/hdd.img" "$HDD -i$O/hdd.img" \
  "rm -f $O/peer_hdd.img" "sh $WORK/peer_fat.sh $O/peer_hdd.img $SECTORS 16"
row "FLASH image of the tree (2 GiB, 32 KiB clusters) vs mkfs.fat + mcopy -s" \
  "rm -f $O/flash.img" "$FLASHED -i$O/flash.img" \
  "rm -f $O/peer_flash.img" "sh $WORK/peer_fat.sh $O/peer_flash.img $FLASH 64"
row "CD image of the tree with a boot diskette vs genisoimage" \
  "rm -f $O/cd.iso" "$CD -i$O/cd.iso" \
  "rm -f $O/peer.iso" "sh $WORK/peer_genisoimage.sh"
row "CD image of the tree, hybrid, vs xorriso -as mkisofs -isohybrid-gpt-basdat" \
  "rm -f $O/cd.iso" "$CD -i$O/cd.iso" \
  "rm -f $O/peer.iso" "sh $WORK/peer_xorriso.sh"
# Over the image of the round before, against onto a new path after removing the image of
# the round before (moved aside untimed); the first round's old images are made untimed.
for kind in HDD FLASH; do
  [ $kind = HDD ] && make=$HDD || make=$FLASHED
  rm -f $O/over.img $O/new.img
  $make -i$O/over.img >/dev/null
  $make -i$O/new.img >/dev/null
  row "$kind image over its old image vs onto a new path, an old image removed" \
    ":" "sh $WORK/remove_then.sh $O/none $make -i$O/over.img" \
    "mv $O/new.img $O/old.img" "sh $WORK/remove_then.sh $O/old.img $make -i$O/new.img"
done
rm -f $O/over.img $O/new.img
row "HDD image of the tree vs its floor, dd of the finished image" \
  "rm -f $O/floor.img" "$HDD -i$O/floor.img" \
  "rm -f $O/dd.img" "dd if=$O/hdd.img of=$O/dd.img bs=4M conv=sparse,fsync status=none"
row "FLASH image of the tree vs its floor, dd of the finished image" \
  "rm -f $O/floor.img" "$FLASHED -i$O/floor.img" \
  "rm -f $O/dd.img" "dd if=$O/flash.img of=$O/dd.img bs=4M conv=sparse,fsync status=none"
rm -f $O/floor.img $O/dd.img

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
sfdisk -d "$WORK/out/cd.iso" | grep -q 'type=1, bootable' || { echo "imgforge's CD is not hybrid" >&2; exit 1; }
