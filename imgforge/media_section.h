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
//   Uefi     HDD, FLASH and CD with a Boot: "No" leaves out the UEFI boot
//            path (the Boot folder's bootx64.efi); default "Yes"
//   SerialCopy          the BIOS boot program's copy of its lines on COM1:
//                       "Auto" (default: unless the firmware shows the
//                       screen on a serial line itself), "Yes" or "No"
//   SigningKey          Secure Boot: the private key (PEM) and certificate
//   SigningCertificate  that sign bootx64.efi on the medium, both or neither;
//                       relative paths lie in the folder of media.cfg
#pragma once

#include "exit_codes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace imgforge {

// The values of SerialCopy, as the second stage reads them from its byte 6.
enum class SerialCopy : uint8_t { Auto = 0, Yes = 1, No = 2 };

// Secure Boot signing: host paths of the private key and its certificate.
struct Signing {
  std::string key, certificate;
};

struct MediaSection {
  std::string packageFolder;  // the folder of media.cfg, where Source and Boot are looked up
  std::string source;
  std::string label = "%v";
  std::optional<std::string> boot;
  std::optional<uint32_t> sectors;
  bool uefi = true;
  std::optional<SerialCopy> serialCopy;  // none: as the second stage comes
  std::optional<Signing> signing;
};

// Reads the section [kind] of configFile (a DOS or Linux path, matched without
// regard to case). ROOT_DIRECTORY_NOT_FOUND when the file, the section or its
// Source is missing; ERROR_IN_COMMAND_LINE for a Sectors that is no number, a
// Uefi that is neither Yes nor No, a SerialCopy that is not Auto, Yes or No,
// or a SigningKey without a SigningCertificate (or the other way round);
// IMAGE_TOO_LARGE for a Sectors above the FAT16 limit.
Failure ReadMediaSection(const std::string& configFile, const std::string& kind, MediaSection* section);

// The label text: label with every "%v" replaced by version, leading blanks
// dropped.
std::string ExpandLabel(const std::string& label, const std::string& version);

}  // namespace imgforge
