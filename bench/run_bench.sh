#!/bin/sh
# The built shell, run as a user runs it (one sysvolsh process per command, its mount
# included), against mtools on the same image in the same run, round by round in turn.
# The shell flushes what a command wrote before it reports; mtools leaves it in the cache,
# so a peer that writes is timed with one fdatasync of the image after it (flush:).
# Prints each row as sysvolsh's median, the peer's median and their ratio: once with
# LOGALL=NUL (as the media tool starts the shell) and once without LOGALL.
# Usage: bench/run_bench.sh [BUILD_DIR] [ROUNDS]    (from the source root)
set -eu
. "$(dirname "$0")/bench_lib.sh"
BUILD=${1:-build}
ROUNDS=${2:-11}
cmake --build "$BUILD" --target sysvolsh command_timer io_floor -j8 >/dev/null
BUILD=$(cd "$BUILD" && pwd)
# SYSVOLSH names another shell binary to time (an older build, for a before and after).
SHELL_BIN=${SYSVOLSH:-$BUILD/package/UP/sysvolsh}
TIMER=$BUILD/bench/command_timer

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
START=2048  # first sector of the partition in every image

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

# A damaged volume: its boot sector claims 65,520 root entries, and the 4,095 sectors of that
# root hold bytes without a zero, so every slot is a live entry and none ends the directory.
DAMAGED=$WORK/damaged.img
make_disk "$DAMAGED" 65536 4
bpb16() { od -An -tu2 -j $(( START * 512 + $2 )) -N2 "$1" | tr -d ' '; }  # IMAGE OFFSET
printf '\360\377' | dd of="$DAMAGED" bs=1 seek=$(( START * 512 + 17 )) conv=notrunc status=none
head -c $(( 4095 * 512 )) /dev/urandom | tr '\000' '\001' |
  dd of="$DAMAGED" bs=512 seek=$(( START + $(bpb16 "$DAMAGED" 14) + 2 * $(bpb16 "$DAMAGED" 22) )) conv=notrunc status=none
cp "$DAMAGED" "$WORK/damaged0.img"

# The local side lives under the drive root that stands in for C:.
mkdir -p "$WORK/root/many" "$WORK/root/many5k" "$WORK/root/many12k" "$WORK/run" "$WORK/cwd"
head -c 33554432 /dev/urandom > "$WORK/root/big.bin"
files() {  # FOLDER COUNT DIGITS: that many files of 4 KiB of random bytes, F0000.BIN on
  head -c $(( $2 * 4096 )) /dev/urandom | (cd "$WORK/root/$1" && split -b 4096 -d -a "$3" --additional-suffix=.BIN - F)
}
files many 500 4
files many5k 5000 4
files many12k 12000 5
export MTOOLS_SKIP_CHECK=1 DRIVE_ROOT="$WORK/root" XDG_RUNTIME_DIR="$WORK/run"
cd "$WORK/cwd"  # the shell's log, sysvolsh.log, lands here as it does for a user

# Directories of 3,000 and of 12,000 files on another volume like the large one, kept to
# start each DEL from.
DELS=$WORK/dels.img
make_disk "$DELS" 2096952 64
DELS_P="$DELS@@$(( START * 512 ))"
mmd -i "$DELS_P" ::/D3K ::/D12K
mcopy -i "$DELS_P" "$WORK"/root/many12k/F00*.BIN "$WORK"/root/many12k/F01*.BIN "$WORK"/root/many12k/F02*.BIN ::/D3K
mcopy -i "$DELS_P" "$WORK"/root/many12k/*.BIN ::/D12K
cp --sparse=always "$DELS" "$WORK/dels0.img"

same() {  # image@@offset, partition path, local file
  mcopy -o -n -i "$1" "::$2" "$WORK/back.bin"
  cmp -s "$3" "$WORK/back.bin" || { echo "copy of $3 differs" >&2; exit 1; }
}
entries() { mdir -b -i "$1" "::$2" | wc -l; }
# row LABEL IMAGE A_SETUP A_COMMAND B_SETUP B_COMMAND: one line of the table, the shell on
# IMAGE; the shell's median stays in $SHELL_MS. Each setup ends with what it wrote on the
# disk (sync --data), so that a side's flush stores its own writes only; on a loop device
# both sides start with its cache dropped, as the shell drops it when it opens a block device.
row() {
  label=$1
  export SYSVOLSH_DEVICE=$2
  settle="sync --data $2; $(flushbufs "$2")"
  timed_row "$label" "$3; $settle" "$4" "$5; $settle" "$6"
  SHELL_MS=$ROW_MS
}
# alone LABEL IMAGE SETUP COMMAND: a row without a peer (the shell timed against /bin/true),
# whatever the command's exit code.
alone() {
  label=$1; shift
  export SYSVOLSH_DEVICE=$1; shift
  set -- $("$TIMER" "$ROUNDS" "$1" "anystatus $2" : /bin/true)
  SHELL_MS=$1
  printf '| %s | %s ms | - | - |\n' "$label" "$1"
}
# floor_row LABEL MODE IMAGE: the floor of the 500 copies and the shell's time against it.
floor_row() {
  cp --sparse=always "$3" "$WORK/scratch.img"
  set -- "$1" $("$BUILD/bench/io_floor" "$2" "$WORK/scratch.img" $START "$ROUNDS" "$WORK"/root/many/*.BIN)
  rm -f "$WORK/scratch.img"
  printf '| %s | %s ms | %s ms | %s |\n' "$1" "$SHELL_MS" "$2" "$(echo "$SHELL_MS $2" | awk '{ printf "%.2f", $1 / $2 }')"
}
ratio() { echo "$1 $2" | awk '{ printf "%.1f", $1 / $2 }'; }

# The command that drops a loop device's cached sectors after its file was written directly.
flushbufs() { if [ -b "$1" ]; then echo "blockdev --flushbufs $1"; else echo ":"; fi; }

# table LABEL file|loop WHAT: every row; with "loop" the images are reached through loop devices
# (SMALL and the others name them) and the rows that need the file itself are left out.
table() {
  table_head "$ROUNDS rounds each, $3 and local files in $(df --output=fstype "$WORK" | tail -1) (page cache), $1" sysvolsh

  row "COPYHD2SYS of a 32 MiB file vs mcopy (8 KiB clusters)" "$SMALL" \
    "mdel -i $SMALL_P ::/BIG.BIN 2>/dev/null || true" "$SHELL_BIN /TDE COPYHD2SYS C:\\big.bin \\BIG.BIN" \
    "mdel -i $SMALL_P ::/BIG.BIN 2>/dev/null || true" "mcopy -i $SMALL_P $WORK/root/big.bin ::/BIG.BIN flush:$SMALL"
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
      "$fresh" "mcopy -i $part glob:$WORK/root/many/*.BIN ::/MANY flush:$img"
    eval "COPY500_$v=\$SHELL_MS"
    sh -c "$fresh"
    SYSVOLSH_DEVICE=$img "$SHELL_BIN" /TDE COPYHD2SYS 'C:\many\*.BIN' '\MANY' >/dev/null
    [ "$(entries "$part" /MANY)" -eq 500 ] || { echo "COPYHD2SYS left other than 500 files" >&2; exit 1; }
    same "$part" /MANY/F0123.BIN "$WORK/root/many/F0123.BIN"
    [ "$2" = loop ] && continue
    # The floors: the transfers those copies must make, without any FAT16 logic (io_floor.cpp).
    floor_row "the same COPYHD2SYS vs the floor of the bytes it must write" writes "$img"
    floor_row "the same COPYHD2SYS vs the floor of all the transfers it must make" all "$img"
  done

  fresh="mdeltree -i $SMALL_P ::/M5K 2>/dev/null; mmd -i $SMALL_P ::/M5K"
  row "5,000 files of 4 KiB, one wildcard COPYHD2SYS vs one mcopy (8 KiB clusters)" "$SMALL" \
    "$fresh" "$SHELL_BIN /TDE COPYHD2SYS C:\\many5k\\*.BIN \\M5K" \
    "$fresh" "mcopy -i $SMALL_P glob:$WORK/root/many5k/*.BIN ::/M5K flush:$SMALL"
  COPY5K=$SHELL_MS
  sh -c "$fresh"
  SYSVOLSH_DEVICE=$SMALL "$SHELL_BIN" /TDE COPYHD2SYS 'C:\many5k\*.BIN' '\M5K' >/dev/null
  [ "$(entries "$SMALL_P" /M5K)" -eq 5000 ] || { echo "COPYHD2SYS left other than 5,000 files" >&2; exit 1; }
  same "$SMALL_P" /M5K/F4321.BIN "$WORK/root/many5k/F4321.BIN"

  row "DIR of a 500-entry directory vs mdir (8 KiB clusters)" "$SMALL" \
    ":" "$SHELL_BIN /TDE DIR \\MANY" ":" "mdir -i $SMALL_P ::/MANY"
  DIR500=$SHELL_MS
  row "DIR of a 5,000-entry directory vs mdir (8 KiB clusters)" "$SMALL" \
    ":" "$SHELL_BIN /TDE DIR \\M5K" ":" "mdir -i $SMALL_P ::/M5K"
  DIR5K=$SHELL_MS
  mdeltree -i "$SMALL_P" ::/M5K  # the next table starts from the same volume

  refill="mdeltree -i $SMALL_P ::/MANY 2>/dev/null; mmd -i $SMALL_P ::/MANY; mcopy -i $SMALL_P $WORK/root/many/F*.BIN ::/MANY"
  row "DEL of 500 files vs mdel (8 KiB clusters, 48-sector FATs)" "$SMALL" \
    "$refill" "$SHELL_BIN /TDE DEL \\MANY\\*.* -Y" "$refill" "mdel -i $SMALL_P ::/MANY/* flush:$SMALL"
  restore="cp --sparse=always $WORK/dels0.img $DELS_FILE; $(flushbufs "$DELS")"
  for n in 3 12; do
    row "DEL of $n,000 files vs mdel (32 KiB clusters, 256-sector FATs)" "$DELS" \
      "$restore" "$SHELL_BIN /TDE DEL \\D${n}K\\*.* -Y" "$restore" "mdel -i $DELS_P ::/D${n}K/* flush:$DELS"
    eval "DEL${n}K=\$SHELL_MS"
  done
  sh -c "$restore"
  SYSVOLSH_DEVICE=$DELS "$SHELL_BIN" /TDE DEL '\D12K\*.*' -Y >/dev/null
  [ "$(entries "$DELS_P" /D12K)" -eq 0 ] || { echo "DEL left files behind" >&2; exit 1; }

  # mdir counts the free clusters as FREE does (minfo reads only the boot sector).
  row "mount + FREE vs mdir of the root (32 KiB clusters, 256-sector FATs)" "$LARGE" \
    ":" "$SHELL_BIN /TDE FREE" ":" "mdir -i $LARGE_P ::/"
  free=$(SYSVOLSH_DEVICE=$LARGE "$SHELL_BIN" /TDE FREE | sed -n 's/.*Disk Free Space: //p' | tr -d ',')
  [ "$free" = "$(mdir -i "$LARGE_P" ::/ | sed -n 's/ *\([0-9 ]*\) bytes free/\1/p' | tr -d ' ')" ] ||
    { echo "FREE and mdir disagree" >&2; exit 1; }

  [ "$2" = loop ] && { echo; return; }
  # The damaged root: no peer takes it as it is; each command must end within 2 s.
  back="cp $WORK/damaged0.img $DAMAGED"
  alone "DIR of the damaged root of 65,520 entries" "$DAMAGED" ":" "$SHELL_BIN /TDE DIR"
  alone "DEL *.* -Y in the damaged root of 65,520 entries" "$DAMAGED" "$back" "$SHELL_BIN /TDE DEL *.* -Y"
  alone "COPYHD2SYS of 500 files into the damaged root" "$DAMAGED" "$back" "$SHELL_BIN /TDE COPYHD2SYS C:\\many\\*.BIN \\"
  sh -c "$back"

  echo
  echo "Ten times the files: COPYHD2SYS $(ratio "$COPY5K" "$COPY500_SMALL") times the time of 500 files," \
    "DIR $(ratio "$DIR5K" "$DIR500") times; four times the files: DEL $(ratio "$DEL12K" "$DEL3K") times that of 3,000."
  echo
}

DELS_FILE=$DELS
export LOGALL=NUL
table "LOGALL=NUL" file images
unset LOGALL
table "without LOGALL" file images

# As root, the same rows on loop devices over the images (both sides reach the partition
# through the block device), with LOGALL=NUL.
if [ "$(id -u)" = 0 ]; then
  SMALL_LOOP=$(losetup -f --show "$SMALL")
  LARGE_LOOP=$(losetup -f --show "$LARGE")
  DELS_LOOP=$(losetup -f --show "$DELS_FILE")
  trap 'losetup -d "$SMALL_LOOP" "$LARGE_LOOP" "$DELS_LOOP"; rm -rf "$WORK"' EXIT
  # mtools says it cannot ask a loop device for its geometry; it does not need to.
  {
    SMALL=$SMALL_LOOP LARGE=$LARGE_LOOP DELS=$DELS_LOOP
    SMALL_P="$SMALL@@$(( START * 512 ))" LARGE_P="$LARGE@@$(( START * 512 ))" DELS_P="$DELS@@$(( START * 512 ))"
    export LOGALL=NUL
    table "LOGALL=NUL" loop "loop devices over the images"
  } 2>&1 | sed "s/Could not get geometry of device ([^)]*)//g"
fi

for img in "$SMALL" "$LARGE" "$DELS_FILE"; do
  dd if="$img" of="$WORK/part.img" bs=1M skip=1 status=none
  fsck.fat -n "$WORK/part.img" > "$WORK/fsck.txt" 2>&1 || { cat "$WORK/fsck.txt" >&2; exit 1; }
  rm -f "$WORK/part.img"
done
