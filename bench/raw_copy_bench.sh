#!/bin/sh
# The raw copy of the USB and diskette flows (raw_copy.cpp: ImageCopyThread with the flows'
# lock, and with "verify" its read-back) against dd onto the same target in the same run,
# round by round in turn: the copy against dd bs=32k conv=fsync, the copy with its
# read-back against dd and cmp. Targets: an image file standing in for a drive, and as root
# a loop device (a real block device: the exclusive claim, fsync and BLKFLSBUF).
# Prints each row as the copy's median, the peer's median and their ratio.
# Usage: bench/raw_copy_bench.sh [BUILD_DIR] [ROUNDS]    (from the source root)
set -eu
. "$(dirname "$0")/bench_lib.sh"
BUILD=${1:-build}
ROUNDS=${2:-11}
cmake --build "$BUILD" --target raw_copy command_timer -j8 >/dev/null
BUILD=$(cd "$BUILD" && pwd)
COPY=$BUILD/bench/raw_copy
TIMER=$BUILD/bench/command_timer

WORK=$(mktemp -d)
LOOP=
cleanup() {
  [ -n "$LOOP" ] && losetup --detach "$LOOP"
  rm -rf "$WORK"
}
trap cleanup EXIT
MIB=64
BYTES=$(( MIB * 1048576 ))
IMAGE=$WORK/image.img
head -c $BYTES /dev/urandom > "$IMAGE"

# A substitute drive of the image's size: the device file of a system root of its own,
# written in place (hence dd's notrunc).
ROOT=$WORK/root
mkdir -p "$ROOT/sys/block/sdx" "$ROOT/dev"
echo 8:240 > "$ROOT/sys/block/sdx/dev"
head -c $BYTES /dev/zero > "$ROOT/dev/sdx"
FILE=$ROOT/dev/sdx

# peer SCRIPT COMMANDS: a peer of more than one program, run by one /bin/sh.
peer() { f=$WORK/$1; shift; printf '%s\n' "$*" > "$f"; echo "/bin/sh $f"; }
same() { cmp -s "$IMAGE" "$1" || { echo "$1 does not hold the image" >&2; exit 1; }; }

table_head "$ROUNDS rounds each, $MIB MiB of random bytes, files in $(df --output=fstype "$WORK" | tail -1)" vxmp
export VXMP_SYSROOT=$ROOT
row "copy onto an image file vs dd bs=32k conv=fsync,notrunc" \
  ":" "$COPY $IMAGE sdx" \
  ":" "dd if=$IMAGE of=$FILE bs=32k conv=fsync,notrunc status=none"
same "$FILE"
row "copy and read-back onto an image file vs dd + cmp" \
  ":" "$COPY $IMAGE sdx verify" \
  ":" "$(peer file.sh "dd if=$IMAGE of=$FILE bs=32k conv=fsync,notrunc status=none && cmp $IMAGE $FILE")"
same "$FILE"

if [ "$(id -u)" -eq 0 ] && head -c $BYTES /dev/zero > "$WORK/loop.img" &&
   LOOP=$(losetup --find --show "$WORK/loop.img" 2>/dev/null); then
  export VXMP_SYSROOT=/
  NAME=${LOOP#/dev/}
  row "copy onto a loop device vs dd bs=32k conv=fsync" \
    ":" "$COPY $IMAGE $NAME" \
    ":" "dd if=$IMAGE of=$LOOP bs=32k conv=fsync status=none"
  same "$LOOP"
  # The copy reads back from the device, its cached copy dropped (BLKFLSBUF): so does cmp.
  row "copy and read-back onto a loop device vs dd + blockdev --flushbufs + cmp" \
    ":" "$COPY $IMAGE $NAME verify" \
    ":" "$(peer loop.sh "dd if=$IMAGE of=$LOOP bs=32k conv=fsync status=none && blockdev --flushbufs $LOOP && cmp $IMAGE $LOOP")"
  same "$LOOP"
fi
