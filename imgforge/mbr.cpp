/*
 * Builds the first sector of a hard-disk image in memory, in on-disk order: boot code, disk
 * signature, one partition slot, end mark. ChsBytes supplies the slot's first and last sector
 * addresses.
 */
#include "mbr.h"

#include <algorithm>

namespace imgforge {

namespace {

constexpr size_t kCodeBytes = 440;
constexpr size_t kSignatureOffset = 440;
constexpr size_t kSlotOffset = 446;

void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::array<uint8_t, 3> ChsBytes(uint32_t lba) {
  uint32_t cylinder = lba / (kDiskHeads * kDiskSectorsPerTrack);
  // LBA 2048 gives cylinder 0, head 2048 / 63 = 32 and sector 2048 % 63 + 1 = 33; sectors count
  // from 1.
  uint32_t head = (lba / kDiskSectorsPerTrack) % kDiskHeads;
  uint32_t sector = lba % kDiskSectorsPerTrack + 1;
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
    // Stops before the signature and partition table, which are filled in below.
    std::copy_n(boot.mbr->begin(), kCodeBytes, s.begin());
  } else {
    std::copy(kNoBootCode.begin(), kNoBootCode.end(), s.begin());
  }
  Store32(&s[kSignatureOffset], diskSignature);
  // diskSectors must exceed kPartitionStart, or this unsigned subtraction wraps.
  uint32_t count = diskSectors - kPartitionStart;
  uint8_t* slot = &s[kSlotOffset];
  slot[0] = 0x80;
  std::array<uint8_t, 3> start = ChsBytes(kPartitionStart), end = ChsBytes(diskSectors - 1);
  std::copy(start.begin(), start.end(), slot + 1);
  slot[4] = count < 0x10000 ? 0x04 : 0x06;
  std::copy(end.begin(), end.end(), slot + 5);
  Store32(slot + 8, kPartitionStart);
  Store32(slot + 12, count);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

}  // namespace imgforge
