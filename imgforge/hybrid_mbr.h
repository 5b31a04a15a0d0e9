// The MBR of a hybrid CD, the sectors before its ISO 9660 volume: written to a
// disk or a USB drive as a whole (as dd, Etcher or Rufus in DD mode do), the
// CD image boots there too. libisofs lays out its partitions as xorriso's
// -isohybrid-gpt-basdat does: slot 1 of type 00h over the whole image, then
// a slot for each El Torito boot image (the boot diskette, and the EFI system
// partition of type EFh that UEFI firmware starts), and a GPT that lists the
// same as Basic Data partitions. The code in front is the boot program's MBR,
// with the disk signature of the image (libisofs's isohybrid patch of bytes
// 432..443, an address that isolinux's MBR reads and an id of its own, is
// undone), and the boot diskette's slot becomes the active one, of type 01h
// (FAT12): the MBR code starts the diskette's boot sector from there.
#pragma once

#include "boot_program.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace imgforge {

// The 32 KiB system area handed to libisofs: the MBR code, the disk signature
// and 55 AA; libisofs fills in the partition table and the GPT.
std::vector<char> HybridSystemArea(const Sector& mbrCode, uint32_t diskSignature);

// Follows the image as libisofs hands it out, piece by piece and in order,
// and then gives the MBR with the boot diskette's slot active.
class HybridMbr {
 public:
  // systemArea: HybridSystemArea's.
  HybridMbr(std::span<const char> systemArea, std::span<const uint8_t> bootDiskette);

  void See(uint64_t offset, std::span<const uint8_t> bytes);
  // The MBR to write over the first sector; none when no slot of libisofs's
  // MBR starts where the boot diskette lies.
  std::optional<Sector> Patched() const;

 private:
  Sector ours_{};  // the code and the disk signature in its bytes 0..443
  Sector diskette_{};  // the diskette's first sector
  std::optional<Sector> mbr_;  // as libisofs wrote it
  std::optional<int> slot_;  // the slot whose first sector is the diskette's
};

}  // namespace imgforge
