// The master boot record of a hard-disk image (HDD and FLASH): the boot
// program's code, a disk signature and one active FAT16 partition from
// kPartitionStart to the end of the disk.
#pragma once

#include "boot_program.h"

#include <cstdint>

namespace imgforge {

// 1 MiB: the partition starts on an erase-block boundary of every flash drive.
constexpr uint32_t kPartitionStart = 2048;
// The CHS geometry the partition table and the BPB give.
constexpr uint32_t kDiskHeads = 255;
constexpr uint32_t kDiskSectorsPerTrack = 63;

// The three CHS bytes of an LBA (head, sector with cylinder bits 8-9,
// cylinder bits 0-7); beyond cylinder 1023 the usual 1023/254/63.
std::array<uint8_t, 3> ChsBytes(uint32_t lba);

// The MBR of a disk of diskSectors: the code of boot.mbr (or, without one,
// kNoBootCode), disk signature, slot 1
// active from kPartitionStart to the end (type 04h below 65,536 sectors, else
// 06h), slots 2 to 4 empty, 55 AA.
Sector MakeMbr(const BootProgram& boot, uint32_t diskSectors, uint32_t diskSignature);

}  // namespace imgforge
