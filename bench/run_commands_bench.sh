#!/bin/sh
# COPYHD2SYS as a user runs it (one sysvolsh process per command, mount included) beside
# mcopy on the same image: one 32 MiB file, and 500 files of 4 KiB through one wildcard.
# Usage: bench/run_commands_bench.sh [BUILD_DIR] [ROUNDS]    (from the source root)
set -eu
BUILD=${1:-build}
ROUNDS=${2:-5}
cmake --build "$BUILD" --target sysvolsh -j8 >/dev/null
SHELL_BIN=$(cd "$BUILD" && pwd)/package/UP/sysvolsh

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

# The local side lives under the drive root that stands in for C:.
mkdir -p "$WORK/root/many" "$WORK/run" "$WORK/cwd"
head -c 33554432 /dev/urandom > "$WORK/root/big.bin"
i=0
while [ $i -lt 500 ]; do
  head -c 4096 /dev/urandom > "$WORK/root/many/$(printf 'F%04d.BIN' $i)"
  i=$(( i + 1 ))
done

export MTOOLS_SKIP_CHECK=1 SYSVOLSH_DEVICE="$IMG" DRIVE_ROOT="$WORK/root" XDG_RUNTIME_DIR="$WORK/run" LOGALL=NUL
PART="$IMG@@$(( START * 512 ))"
now_ms() { date +%s%N | awk '{ printf "%.1f", $1 / 1000000 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] }'; }
shell() { (cd "$WORK/cwd" && "$SHELL_BIN" /TDE "$@"); }
timed() {  # file, command...: appends the command's wall time in ms
  out=$1; shift
  t0=$(now_ms); "$@" > /dev/null; t1=$(now_ms)
  echo "$t0 $t1" | awk '{ print $2 - $1 }' >> "$out"
}
same() {  # partition path, local file
  mcopy -o -n -i "$PART" "::$1" "$WORK/back.bin"
  cmp -s "$2" "$WORK/back.bin" || { echo "copy of $2 differs" >&2; exit 1; }
}

: > "$WORK/shell_big.txt"; : > "$WORK/shell_many.txt"; : > "$WORK/mcopy_big.txt"; : > "$WORK/mcopy_many.txt"
echo "COPYHD2SYS vs mcopy, FAT16 with 8 KiB clusters, $ROUNDS rounds, image in $(df --output=fstype "$WORK" | tail -1)"
shell VER > /dev/null
r=0
while [ $r -lt "$ROUNDS" ]; do
  timed "$WORK/shell_big.txt" shell COPYHD2SYS 'C:\big.bin' '\BIG.BIN'
  same /BIG.BIN "$WORK/root/big.bin"
  shell DEL '\BIG.BIN' > /dev/null

  shell MD '\MANY' > /dev/null
  timed "$WORK/shell_many.txt" shell COPYHD2SYS 'C:\many\*.BIN' '\MANY'
  [ "$(mdir -b -i "$PART" ::/MANY | wc -l)" -eq 500 ] || { echo "COPYHD2SYS left other than 500 files" >&2; exit 1; }
  same /MANY/F0123.BIN "$WORK/root/many/F0123.BIN"
  shell DEL '\MANY\*.*' -y > /dev/null
  shell RD '\MANY' > /dev/null

  timed "$WORK/mcopy_big.txt" mcopy -o -i "$PART" "$WORK/root/big.bin" ::/MCOPY.BIN
  same /MCOPY.BIN "$WORK/root/big.bin"
  mdel -i "$PART" ::/MCOPY.BIN

  mmd -i "$PART" ::/MMANY
  timed "$WORK/mcopy_many.txt" mcopy -o -i "$PART" "$WORK"/root/many/*.BIN ::/MMANY
  [ "$(mdir -b -i "$PART" ::/MMANY | wc -l)" -eq 500 ] || { echo "mcopy left other than 500 files" >&2; exit 1; }
  mdeltree -i "$PART" ::/MMANY
  r=$(( r + 1 ))
done
dd if="$IMG" of="$WORK/part.img" bs=512 skip=$START status=none
fsck.fat -n "$WORK/part.img" > "$WORK/fsck.txt" 2>&1 || { cat "$WORK/fsck.txt" >&2; exit 1; }

printf '%-34s %12s %12s\n' "" "COPYHD2SYS" "mcopy"
printf '%-34s %9s ms %9s ms\n' "one 32 MiB file (median)" "$(median < "$WORK/shell_big.txt")" "$(median < "$WORK/mcopy_big.txt")"
printf '%-34s %9s ms %9s ms\n' "500 files of 4 KiB (median)" "$(median < "$WORK/shell_many.txt")" "$(median < "$WORK/mcopy_many.txt")"
shell_empty() { : > "$WORK/start.txt"; for k in 1 2 3 4 5; do timed "$WORK/start.txt" shell VER; done; median < "$WORK/start.txt"; }
printf '%-34s %9s ms\n' "a sysvolsh run of VER (start, mount)" "$(shell_empty)"
