// The boot program a bootable medium carries, read from the package's Boot
// folder: mbr.bin (the hard disk's master boot record code), bootsect.bin (the
// volume's boot sector, FAT12 and FAT16 alike), stage2.bin (the second stage,
// which lands in the volume's reserved sectors after the boot sector) and
// bootx64.efi (the EFI application of the UEFI boot path).
// A medium without a Boot key gets a boot sector that hands the boot back to
// the BIOS.
#pragma once

#include "exit_codes.h"
#include "media_section.h"
#include "platform/image_io.h"
#include "source_tree.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace imgforge {

using Sector = std::array<uint8_t, 512>;

// The second stage may take at most 16 sectors.
constexpr size_t kMaxStage2Sectors = 16;
// The EFI application must leave room on the CD's EFI system partition image
// (a 1.44 MB FAT12 volume) for the version files.
constexpr size_t kMaxEfiApplicationBytes = 1024 * 1024;

struct BootProgram {
  std::optional<Sector> mbr;  // read only for the kinds that have an MBR
  Sector bootSector{};        // bytes 3..61 (the BPB) are the writer's
  std::vector<uint8_t> stage2;  // whole sectors
  std::shared_ptr<const std::vector<uint8_t>> efiApplication;  // none: no UEFI boot path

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
// Boot key gives it), with mbr.bin when withMbr and bootx64.efi when withEfi.
// Failures: ERROR_OPENING_MBR, ERROR_READING_MBR, INVALID_MBR_SIZE (not 512
// bytes), INVALID_MBR_SIGNATURE (no 55 AA at its end); the same for
// bootsect.bin (ERROR_OPENING_BOOT_SECTOR ...; a boot sector must also begin
// with a short jump), stage2.bin (not a whole number of sectors, none, or more
// than kMaxStage2Sectors: INVALID_BOOT_SECTOR_SIZE) and bootx64.efi (empty or
// above kMaxEfiApplicationBytes: INVALID_BOOT_SECTOR_SIZE; no "MZ" of a PE
// image at its start: INVALID_BOOT_SECTOR_SIGNATURE).
Failure ReadBootProgram(const platform::Folder& package, const std::string& bootFolder, bool withMbr, bool withEfi,
                        BootProgram* program);

// Sets byte 6 of the second stage, which follows its "STG2" mark (bytes 2..5):
// whether it copies its lines to COM1. INVALID_BOOT_SECTOR_SIGNATURE for a
// second stage without the mark, which has no such byte.
Failure SetSerialCopy(SerialCopy copy, BootProgram* program);

// Adds \EFI\BOOT\BOOTX64.EFI, where UEFI firmware looks for the boot loader
// of a removable medium or disk, to the items of tree: the program's EFI
// application, dated now. NAME_NOT_8_3 when the tree has an EFI item of its
// own.
Failure AddEfiBootTree(const BootProgram& program, int64_t now, SourceTree* tree);

}  // namespace imgforge
