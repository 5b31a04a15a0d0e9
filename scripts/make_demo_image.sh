#!/usr/bin/env bash
# Makes a small demo disk image: an MBR whose second slot (type 0xDE, the utility
# partition) holds a 16 MiB FAT16 volume at LBA 63 with a few files and directories.
set -euo pipefail
image=${1:?usage: make_demo_image.sh IMAGE}
first=63
sectors=32768

rm -f "$image"
truncate -s $(( (first + sectors) * 512 )) "$image"
mkfs.fat -F 16 -n DEMO_UP -i 20061004 -h $first --offset $first "$image" $(( sectors / 2 )) >/dev/null

# Slot 2 of the partition table (MBR offset 0x1CE): status, CHS, type 0xDE, CHS, LBA, count.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(( $1 & 255 )) $(( ($1 >> 8) & 255 )) $(( ($1 >> 16) & 255 )) $(( ($1 >> 24) & 255 )); }
printf "\x80\x01\x01\x00\xde\xfe\xff\xff$(le32 $first)$(le32 $sectors)" | dd of="$image" bs=1 seek=$((0x1CE)) conv=notrunc status=none
printf '\x55\xaa' | dd of="$image" bs=1 seek=510 conv=notrunc status=none

export MTOOLS_SKIP_CHECK=1
part="$image@@$(( first * 512 ))"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'Diagnostics utility partition demo.\r\nRun DIR, TYPE README.TXT or HELP.\r\n' > "$tmp/README.TXT"
printf '[Version]\r\nOEM Version: A05\r\n' > "$tmp/VORNDIAG.INI"
head -c 5000 /dev/urandom > "$tmp/DIAG.BIN"
mmd -i "$part" ::DIAGS ::DIAGS/BIN ::LOGS
mcopy -i "$part" "$tmp/README.TXT" ::README.TXT
mcopy -i "$part" "$tmp/VORNDIAG.INI" ::DIAGS/VORNDIAG.INI
mcopy -i "$part" "$tmp/DIAG.BIN" ::DIAGS/BIN/DIAG.BIN
