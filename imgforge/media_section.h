// The section of media.cfg that describes one kind of image, read with the
// same line rules as vxmp reads the file. Its keys (package/media.cfg
// documents them for package authors):
//   Source   package folders or files, separated by ";", each landing at the
//            medium's root under its own name (required)
//   Label    the volume label; "%v" stands for the -v version (default "%v")
//   Boot     the package folder of the boot program (mbr.bin, bootsect.bin,
//            stage2.bin); without it the medium does not boot
//   Sectors  HDD and FLASH: the image size in 512-byte sectors when the
//            command line gives no -t
#pragma once

#include "exit_codes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace imgforge {

struct MediaSection {
  std::string packageFolder;  // the folder of media.cfg, where Source and Boot are looked up
  std::string source;
  std::string label = "%v";
  std::optional<std::string> boot;
  std::optional<uint32_t> sectors;
};

// Reads the section [kind] of configFile (a DOS or Linux path, matched without
// regard to case). ROOT_DIRECTORY_NOT_FOUND when the file, the section or its
// Source is missing; ERROR_IN_COMMAND_LINE for a Sectors that is no number,
// IMAGE_TOO_LARGE for one above the FAT16 limit.
Failure ReadMediaSection(const std::string& configFile, const std::string& kind, MediaSection* section);

// The label text: label with every "%v" replaced by version, leading blanks
// dropped.
std::string ExpandLabel(const std::string& label, const std::string& version);

}  // namespace imgforge
