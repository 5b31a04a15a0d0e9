// The CD image: ISO 9660 (level 1, with Rock Ridge and Joliet names) written
// by libisofs, holding the source tree, an El Torito boot entry in floppy
// emulation whose image is a 1.44 MB diskette volume, and one for the EFI
// platform (0xEF, no emulation) whose image is an EFI system partition. The
// boot images and the boot catalogue are hidden from the directory trees, so
// the CD's files are exactly the source tree. With the MBR code of the boot
// program the image is hybrid (hybrid_mbr.h): written to a disk as it is, it
// boots there too. Every reader sees the same tree: files 0444 and folders
// 0555 of root, with their own dates, deep folders in place.
#pragma once

#include "boot_program.h"
#include "exit_codes.h"
#include "media_identity.h"
#include "platform/image_io.h"
#include "source_tree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imgforge {

struct IsoSpec {
  std::string volumeId;             // at most 32 characters
  std::vector<uint8_t> bootFloppy;  // the 1,474,560 bytes of the boot image; empty: no BIOS entry
  std::vector<uint8_t> efiImage;    // the EFI system partition image; empty: no EFI entry
  std::optional<Sector> mbrCode;    // with a boot floppy: the image is hybrid
  MediaIdentity identity;           // the volume's times, the MBR's signature, the GPT's GUID
};

// Writes the whole ISO image to image. Failures: those of SourceOpener::Open and
// ERROR_READING_INSERTED_FILE for a source file; ERROR_WRITING_BOOT_CATALOG
// when the boot entry or the hybrid MBR cannot be made; ERROR_WRITING_ISO_DIRECTORY when writing
// the volume descriptors or directories fails (or libisofs gives up), and
// ERROR_WRITING_FILE when writing file data fails; ERROR_ALLOCATING_MEMORY.
Failure WriteIsoImage(const IsoSpec& spec, const SourceTree& tree, platform::ImageFile& image);

}  // namespace imgforge
