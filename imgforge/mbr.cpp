/*
 * Builds sector 0 of a hard-disk image in memory. MakeMbr lays the boot code into a zeroed sector
 * first and stores the signature and table fields after it, taking both CHS ends of the partition
 * from ChsBytes. Nothing is kept between calls.
 */
#include "mbr.h"

#include <algorithm>

#include "fat_format/fat_format.h"

namespace imgforge {

std::array<uint8_t, 3> ChsBytes(uint32_t lba) {
  uint32_t cylinder = lba / (kDiskHeads * kDiskSectorsPerTrack);
  uint32_t head = (lba / kDiskSectorsPerTrack) % kDiskHeads;
  uint32_t sector = lba % kDiskSectorsPerTrack + 1;
  // LBA 2048 gives cylinder 0, head 32, sector 33; from LBA 16,450,560 (1024 * 255 * 63) on, the
  // cylinder no longer fits its ten bits.
  if (cylinder > 1023) {
    cylinder = 1023;
    head = kDiskHeads - 1;
    sector = kDiskSectorsPerTrack;
  }
  return {static_cast<uint8_t>(head), static_cast<uint8_t>(sector | ((cylinder >> 2) & 0xC0)),
          static_cast<uint8_t>(cylinder)};
}

Sector MakeMbr(const BootProgram& boot, uint32_t diskSectors, uint32_t diskSignature) {
  Sector s{};
  if (boot.mbr) {
    std::copy_n(boot.mbr->begin(), fatfmt::kMbrCodeBytes, s.begin());
  } else {
    std::copy(kNoBootCode.begin(), kNoBootCode.end(), s.begin());
  }
  fatfmt::Store32(&s[fatfmt::MBR_DISK_SIGNATURE], diskSignature);
  // diskSectors must be above kPartitionStart, or this unsigned difference wraps.
  uint32_t count = diskSectors - kPartitionStart;
  uint8_t* slot = &s[fatfmt::MBR_PARTITION_TABLE];
  slot[fatfmt::PE_STATUS] = fatfmt::kActivePartition;
  std::array<uint8_t, 3> start = ChsBytes(kPartitionStart), end = ChsBytes(diskSectors - 1);
  std::copy(start.begin(), start.end(), slot + fatfmt::PE_FIRST_CHS);
  // 67,583 disk sectors leave 65,535 and type 04h; one more gives 06h.
  slot[fatfmt::PE_TYPE] = count < 0x10000 ? 0x04 : 0x06;
  std::copy(end.begin(), end.end(), slot + fatfmt::PE_LAST_CHS);
  fatfmt::Store32(slot + fatfmt::PE_FIRST_SECTOR, kPartitionStart);
  fatfmt::Store32(slot + fatfmt::PE_SECTOR_COUNT, count);
  fatfmt::Store16(&s[fatfmt::BS_SIGNATURE], fatfmt::kBootSignature);
  return s;
}

}  // namespace imgforge
