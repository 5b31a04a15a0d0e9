#!/bin/sh
# imgforge against the real tools on the same tree (2,000 files in 20 folders, 200 MiB of
# random bytes), round by round in turn: an HDD image against mkfs.fat + mcopy of the
# tree into a partitioned image of the same size and cluster size, and a CD against
# xorriso -as mkisofs with the same boot diskette image. Prints each row as imgforge's
# median, the peer's median and their ratio.
# Usage: bench/imgforge_bench.sh [BUILD_DIR] [ROUNDS]    (from the source root)
set -eu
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
cat > "$PKG/media.cfg" <<CFG
[HDD]
Source = DIAGS
Boot = BOOT
Sectors = $SECTORS
[DISKETTE]
Source = DIAGS\\VORNDIAG.INI
Boot = BOOT
[CD]
Source = DIAGS
Boot = BOOT
CFG
export MTOOLS_SKIP_CHECK=1

# The peer's hard disk: the same MBR partition, mkfs.fat, then one mcopy of the tree.
cat > "$WORK/peer_hdd.sh" <<PEER
set -e
img=$WORK/out/peer.img
rm -f \$img
truncate -s $(( SECTORS * 512 )) \$img
echo 'start=2048, type=6, bootable' | sfdisk -q --no-reread --no-tell-kernel \$img >/dev/null
mkfs.fat -F 16 -s 16 -n A05 --offset 2048 \$img $(( (SECTORS - 2048) / 2 )) >/dev/null
mcopy -s -i \$img@@1048576 $PKG/DIAGS ::/
PEER
# The peer's CD: the same boot diskette (made by imgforge once, untimed) as El Torito image.
"$IMGFORGE" "$PKG/media.cfg" DISKETTE -vA05 -i"$WORK/fd.img" >/dev/null
cat > "$WORK/peer_cd.sh" <<PEER
exec xorriso -as mkisofs -quiet -R -J -V A05 -b BOOTDISK.IMG -c BOOT.CAT -o $WORK/out/peer.iso \
  -graft-points DIAGS=$PKG/DIAGS BOOTDISK.IMG=$WORK/fd.img
PEER

echo "$ROUNDS rounds each, tree and images in $(df --output=fstype "$WORK" | tail -1) (page cache)"
echo
echo "| row | imgforge | peer | ratio |"
echo "|---|---|---|---|"
row() {
  label=$1; shift
  set -- $("$TIMER" "$ROUNDS" "$@")
  printf '| %s | %s ms | %s ms | %s |\n' "$label" "$1" "$3" "$5"
}
row "HDD image of the tree (293 MiB, 8 KiB clusters) vs mkfs.fat + mcopy -s" \
  "rm -f $WORK/out/hdd.img" "$IMGFORGE $PKG/media.cfg HDD -vA05 -i$WORK/out/hdd.img" \
  ":" "sh $WORK/peer_hdd.sh"
row "CD image of the tree with a boot diskette vs xorriso -as mkisofs" \
  "rm -f $WORK/out/cd.iso" "$IMGFORGE $PKG/media.cfg CD -vA05 -NA05 -i$WORK/out/cd.iso" \
  "rm -f $WORK/out/peer.iso" "sh $WORK/peer_cd.sh"

# Both sides made the same thing.
dd if="$WORK/out/hdd.img" of="$WORK/part.img" bs=1M skip=1 status=none
fsck.fat -n "$WORK/part.img" >/dev/null || { echo "imgforge's volume does not check out" >&2; exit 1; }
rm -f "$WORK/part.img"
ours=$(mdir -/ -b -i "$WORK/out/hdd.img@@1048576" ::/ | wc -l)
theirs=$(mdir -/ -b -i "$WORK/out/peer.img@@1048576" ::/ | wc -l)
[ "$ours" -eq "$theirs" ] || { echo "the images list $ours and $theirs entries" >&2; exit 1; }
mcopy -n -i "$WORK/out/hdd.img@@1048576" ::/DIAGS/DIR07/F42.BIN "$WORK/back.bin"
cmp "$WORK/back.bin" "$PKG/DIAGS/DIR07/F42.BIN"
xorriso -indev "$WORK/out/cd.iso" -report_el_torito plain 2>/dev/null | grep -q 'BIOS  y  fd1.4' ||
  { echo "imgforge's CD has no floppy boot entry" >&2; exit 1; }
