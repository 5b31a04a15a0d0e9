// The command line of imgforge as vxmp forms it:
//   imgforge media.cfg KIND -v"VERSION" [-N"VOLUME"] [-tSECTORS] -i"PATH"
// (the quotes are gone once the C runtime has split it), or -h for the usage.
#pragma once

#include "exit_codes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imgforge {

enum class MediaKind { Hdd, Flash, Diskette, DiskN, Cd };

struct CommandLine {
  std::string configFile;           // media.cfg, a DOS or Linux path
  std::string kind;                 // the section name as given (HDD, Disk2 ...)
  MediaKind mediaKind = MediaKind::Hdd;
  std::string version;              // -v
  std::optional<std::string> volumeId;  // -N, CD only
  std::optional<uint32_t> sectors;  // -t, HDD and FLASH only
  std::string imagePath;            // -i
  bool help = false;                // -h, -? or /?: print the usage, nothing else
};

// The largest FAT16 image: the last LBA of a USB drive is clamped to 0x3EFFFF.
constexpr uint32_t kMaxHardDiskSectors = 0x3F0000;

// Parses argv (argv[0] the program name). The kind is HDD, FLASH, DISKETTE, CD
// or Disk<digits>, in any case; anything else fails with INVALID_DISK_TYPE.
// A -t above kMaxHardDiskSectors fails with IMAGE_TOO_LARGE; every other fault
// (a missing or repeated option, an option the kind does not take, -t that is
// no number) with ERROR_IN_COMMAND_LINE.
Failure ParseCommandLine(const std::vector<std::string>& argv, CommandLine* out);

// The usage text printed for -h.
std::string UsageText();

}  // namespace imgforge
