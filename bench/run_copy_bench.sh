#!/bin/sh
# Copies one 32 MiB local file into and back out of a FAT16 partition with 8 KiB clusters,
# first with the engine, then with mcopy on the same image, and prints the times.
# Usage: bench/run_copy_bench.sh [BUILD_DIR] [ROUNDS]    (from the source root)
set -eu
BUILD=${1:-build}
ROUNDS=${2:-5}
cmake --build "$BUILD" --target engine_copy_bench -j8 >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
IMG=$WORK/disk.img
START=2048        # first sector of the partition
SECTORS=196608    # 96 MiB
truncate -s $(( (START + SECTORS) * 512 )) "$IMG"
mkfs.fat -F 16 -s 16 --offset $START "$IMG" $(( SECTORS / 2 )) >/dev/null
# Slot 1 of the MBR: type 0xDE, the utility partition; then the boot signature.
byte() { printf "\\$(printf %03o $(( $1 & 255 )))"; }
le32() { byte "$1"; byte $(( $1 >> 8 )); byte $(( $1 >> 16 )); byte $(( $1 >> 24 )); }
{ printf '\000\000\000\000\336\000\000\000'; le32 $START; le32 $SECTORS; } |
  dd of="$IMG" bs=1 seek=446 conv=notrunc status=none
printf '\125\252' | dd of="$IMG" bs=1 seek=510 conv=notrunc status=none
head -c 33554432 /dev/urandom > "$WORK/local.bin"

echo "32 MiB file, FAT16 with 8 KiB clusters, $ROUNDS rounds, image in $(df --output=fstype "$WORK" | tail -1)"
"$BUILD/bench/engine_copy_bench" "$IMG" "$WORK/local.bin" "$ROUNDS"

export MTOOLS_SKIP_CHECK=1
PART="$IMG@@$(( START * 512 ))"
now_ms() { date +%s%N | awk '{ printf "%.1f", $1 / 1000000 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] }'; }
: > "$WORK/in.txt"
: > "$WORK/out.txt"
i=0
while [ $i -lt "$ROUNDS" ]; do
  t0=$(now_ms); mcopy -o -i "$PART" "$WORK/local.bin" ::/MCOPY.BIN; t1=$(now_ms)
  mcopy -o -n -i "$PART" ::/MCOPY.BIN "$WORK/back.bin"; t2=$(now_ms)
  cmp -s "$WORK/local.bin" "$WORK/back.bin" || { echo "mcopy round trip differs" >&2; exit 1; }
  mdel -i "$PART" ::/MCOPY.BIN
  echo "$t0 $t1" | awk '{ print $2 - $1 }' >> "$WORK/in.txt"
  echo "$t1 $t2" | awk '{ print $2 - $1 }' >> "$WORK/out.txt"
  i=$(( i + 1 ))
done
printf 'mcopy  %-8s median %8s ms\n' "copy in" "$(median < "$WORK/in.txt")"
printf 'mcopy  %-8s median %8s ms\n' "copy out" "$(median < "$WORK/out.txt")"
