// The CD image: ISO 9660 (level 1, with Rock Ridge and Joliet names) written
// by libisofs, holding the source tree, and an El Torito boot entry in floppy
// emulation whose image is a 1.44 MB diskette volume. The diskette image and
// the boot catalogue are hidden from the directory trees, so the CD's files
// are exactly the source tree.
#pragma once

#include "exit_codes.h"
#include "platform/image_io.h"
#include "source_tree.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imgforge {

struct IsoSpec {
  std::string volumeId;             // at most 32 characters
  std::vector<uint8_t> bootFloppy;  // the 1,474,560 bytes of the boot image; empty: no boot entry
};

// Writes the whole ISO image to image. Failures: those of OpenSourceFile and
// ERROR_READING_INSERTED_FILE for a source file; ERROR_WRITING_BOOT_CATALOG
// when the boot entry cannot be made; ERROR_WRITING_ISO_DIRECTORY when writing
// the volume descriptors or directories fails (or libisofs gives up), and
// ERROR_WRITING_FILE when writing file data fails; ERROR_ALLOCATING_MEMORY.
Failure WriteIsoImage(const IsoSpec& spec, const SourceTree& tree, platform::ImageFile& image);

}  // namespace imgforge
