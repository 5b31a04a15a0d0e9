// The boot program a bootable medium carries, read from the package's Boot
// folder: mbr.bin (the hard disk's master boot record code), bootsect.bin (the
// volume's boot sector, FAT12 and FAT16 alike) and stage2.bin (the second
// stage, which lands in the volume's reserved sectors after the boot sector).
// A medium without a Boot key gets a boot sector that hands the boot back to
// the BIOS.
#pragma once

#include "exit_codes.h"
#include "platform/image_io.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imgforge {

using Sector = std::array<uint8_t, 512>;

// The second stage may take at most 16 sectors.
constexpr size_t kMaxStage2Sectors = 16;

struct BootProgram {
  std::optional<Sector> mbr;  // read only for the kinds that have an MBR
  Sector bootSector{};        // bytes 3..61 (the BPB) are the writer's
  std::vector<uint8_t> stage2;  // whole sectors

  // The volume's reserved sectors: the boot sector and the second stage.
  uint16_t ReservedSectors() const { return static_cast<uint16_t>(1 + stage2.size() / 512); }
};

// The code of a disk or volume that is not bootable: int 18h gives the boot
// back to the BIOS (the next boot device); cli; hlt; jmp $-1 should it return.
constexpr std::array<uint8_t, 6> kNoBootCode = {0xCD, 0x18, 0xFA, 0xF4, 0xEB, 0xFD};

// The boot sector of a volume that is not bootable: the jump to
// kNoBootCode, and the signature.
BootProgram NonBootableProgram();

// Reads the boot program from bootFolder (a DOS path below package, as the
// Boot key gives it), with mbr.bin when withMbr. Failures: ERROR_OPENING_MBR,
// ERROR_READING_MBR, INVALID_MBR_SIZE (not 512 bytes), INVALID_MBR_SIGNATURE
// (no 55 AA at its end); the same for bootsect.bin (ERROR_OPENING_BOOT_SECTOR
// ...; a boot sector must also begin with a short jump) and stage2.bin (not a
// whole number of sectors, none, or more than kMaxStage2Sectors:
// INVALID_BOOT_SECTOR_SIZE).
Failure ReadBootProgram(const platform::Folder& package, const std::string& bootFolder, bool withMbr,
                        BootProgram* program);

}  // namespace imgforge
