#!/bin/sh
# The built shell, run as a user runs it (one sysvolsh process per command, its mount
# included), against mtools on the same image in the same run, round by round in turn.
# Prints each row as sysvolsh's median, the peer's median and their ratio.
# Usage: bench/run_bench.sh [BUILD_DIR] [ROUNDS]    (from the source root)
set -eu
BUILD=${1:-build}
ROUNDS=${2:-11}
cmake --build "$BUILD" --target sysvolsh command_timer io_floor -j8 >/dev/null
BUILD=$(cd "$BUILD" && pwd)
SHELL_BIN=$BUILD/package/UP/sysvolsh
TIMER=$BUILD/bench/command_timer

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
START=2048  # first sector of the partition in both images

# make_disk IMAGE KIB SECTORS_PER_CLUSTER: MBR slot 1 of type 0xDE, formatted by mkfs.fat.
byte() { printf "\\$(printf %03o $(( $1 & 255 )))"; }
le32() { byte "$1"; byte $(( $1 >> 8 )); byte $(( $1 >> 16 )); byte $(( $1 >> 24 )); }
make_disk() {
  truncate -s $(( START * 512 + $2 * 1024 )) "$1"
  mkfs.fat -F 16 -s "$3" --offset $START "$1" "$2" >/dev/null
  { printf '\000\000\000\000\336\000\000\000'; le32 $START; le32 $(( $2 * 2 )); } |
    dd of="$1" bs=1 seek=446 conv=notrunc status=none
  printf '\125\252' | dd of="$1" bs=1 seek=510 conv=notrunc status=none
}
# 96 MiB with 8 KiB clusters (48-sector FATs, 512 root entries), and the largest volume the
# shell mounts with 32 KiB clusters: 65,518 clusters, 256-sector FATs, about 2 GiB.
SMALL=$WORK/small.img
LARGE=$WORK/large.img
make_disk "$SMALL" 98304 16
make_disk "$LARGE" 2096952 64
SMALL_P="$SMALL@@$(( START * 512 ))"
LARGE_P="$LARGE@@$(( START * 512 ))"

# The local side lives under the drive root that stands in for C:.
mkdir -p "$WORK/root/many" "$WORK/run" "$WORK/cwd"
head -c 33554432 /dev/urandom > "$WORK/root/big.bin"
i=0
while [ $i -lt 500 ]; do
  head -c 4096 /dev/urandom > "$WORK/root/many/$(printf 'F%04d.BIN' $i)"
  i=$(( i + 1 ))
done
export MTOOLS_SKIP_CHECK=1 DRIVE_ROOT="$WORK/root" XDG_RUNTIME_DIR="$WORK/run"
cd "$WORK/cwd"  # the shell's log, sysvolsh.log, lands here as it does for a user

same() {  # image@@offset, partition path, local file
  mcopy -o -n -i "$1" "::$2" "$WORK/back.bin"
  cmp -s "$3" "$WORK/back.bin" || { echo "copy of $3 differs" >&2; exit 1; }
}
entries() { mdir -b -i "$1" "::$2" | wc -l; }
# row LABEL IMAGE A_SETUP A_COMMAND B_SETUP B_COMMAND: one line of the table.
row() {
  label=$1; shift
  export SYSVOLSH_DEVICE=$1; shift
  set -- $("$TIMER" "$ROUNDS" "$@")
  printf '| %s | %s ms | %s ms | %s |\n' "$label" "$1" "$3" "$5"
}

echo "$ROUNDS rounds each, images and local files in $(df --output=fstype "$WORK" | tail -1) (page cache)"
echo
echo "| row | sysvolsh | peer | ratio |"
echo "|---|---|---|---|"

row "COPYHD2SYS of a 32 MiB file vs mcopy (8 KiB clusters)" "$SMALL" \
  "mdel -i $SMALL_P ::/BIG.BIN 2>/dev/null || true" "$SHELL_BIN /TDE COPYHD2SYS C:\\big.bin \\BIG.BIN" \
  "mdel -i $SMALL_P ::/BIG.BIN 2>/dev/null || true" "mcopy -i $SMALL_P $WORK/root/big.bin ::/BIG.BIN"
"$SHELL_BIN" /TDE COPYHD2SYS 'C:\big.bin' '\BIG.BIN' >/dev/null
same "$SMALL_P" /BIG.BIN "$WORK/root/big.bin"

row "COPYSYS2HD of a 32 MiB file vs mcopy out (8 KiB clusters)" "$SMALL" \
  "rm -f $WORK/root/out.bin" "$SHELL_BIN /TDE COPYSYS2HD \\BIG.BIN C:\\out.bin" \
  "rm -f $WORK/root/out.bin" "mcopy -n -i $SMALL_P ::/BIG.BIN $WORK/root/out.bin"
"$SHELL_BIN" /TDE COPYSYS2HD '\BIG.BIN' 'C:\out.bin' >/dev/null
cmp "$WORK/root/big.bin" "$WORK/root/out.bin"
mdel -i "$SMALL_P" ::/BIG.BIN

for v in SMALL LARGE; do
  eval "img=\$$v; part=\$${v}_P"
  [ $v = SMALL ] && what="8 KiB clusters, 48-sector FATs" || what="32 KiB clusters, 256-sector FATs"
  fresh="mdeltree -i $part ::/MANY 2>/dev/null; mmd -i $part ::/MANY"
  row "500 files of 4 KiB, one wildcard COPYHD2SYS vs one mcopy ($what)" "$img" \
    "$fresh" "$SHELL_BIN /TDE COPYHD2SYS C:\\many\\*.BIN \\MANY" \
    "$fresh" "mcopy -i $part glob:$WORK/root/many/*.BIN ::/MANY"
  sh -c "$fresh"
  SYSVOLSH_DEVICE=$img "$SHELL_BIN" /TDE COPYHD2SYS 'C:\many\*.BIN' '\MANY' >/dev/null
  [ "$(entries "$part" /MANY)" -eq 500 ] || { echo "COPYHD2SYS left other than 500 files" >&2; exit 1; }
  same "$part" /MANY/F0123.BIN "$WORK/root/many/F0123.BIN"
  # The floors: the transfers those copies must make, without any FAT16 logic (io_floor.cpp).
  cp --sparse=always "$img" "$WORK/scratch.img"
  set -- $("$BUILD/bench/io_floor" writes "$WORK/scratch.img" $START "$ROUNDS" "$WORK"/root/many/*.BIN)
  printf '| floor: the bytes those copies write (data, both whole FATs, the entry; per file) | %s ms | | |\n' "$1"
  set -- $("$BUILD/bench/io_floor" all "$WORK/scratch.img" $START "$ROUNDS" "$WORK"/root/many/*.BIN)
  printf '| floor: all their transfers (those writes, the local files, the directory reads) | %s ms | | |\n' "$1"
  rm -f "$WORK/scratch.img"
done

row "DIR of a 500-entry directory vs mdir (8 KiB clusters)" "$SMALL" \
  ":" "$SHELL_BIN /TDE DIR \\MANY" ":" "mdir -i $SMALL_P ::/MANY"

row "mount + FREE vs minfo (32 KiB clusters, 256-sector FATs)" "$LARGE" \
  ":" "$SHELL_BIN /TDE FREE" ":" "minfo -i $LARGE_P"

for img in "$SMALL" "$LARGE"; do
  dd if="$img" of="$WORK/part.img" bs=1M skip=1 status=none
  fsck.fat -n "$WORK/part.img" > "$WORK/fsck.txt" 2>&1 || { cat "$WORK/fsck.txt" >&2; exit 1; }
  rm -f "$WORK/part.img"
done
