// The exit codes of imgforge, the numbers of vxmp's image-tool message table
// (only those this tool can meet), and the failure value every unit returns.
#pragma once

#include <string>

namespace imgforge {

enum ExitCode : int {
  IMAGE_OK = 0,
  ERROR_ALLOCATING_MEMORY = 1,
  ERROR_CREATING_IMAGE = 2,
  ERROR_OPENING_MBR = 4,
  ERROR_READING_MBR = 5,
  INVALID_MBR_SIZE = 6,
  INVALID_MBR_SIGNATURE = 7,
  ERROR_WRITING_MBR = 8,
  ERROR_OPENING_BOOT_SECTOR = 9,
  ERROR_READING_BOOT_SECTOR = 10,
  INVALID_BOOT_SECTOR_SIZE = 11,
  INVALID_BOOT_SECTOR_SIGNATURE = 12,
  ERROR_WRITING_BOOT_SECTOR = 13,
  ROOT_DIRECTORY_NOT_FOUND = 15,      // no section, no Source folder, or no file in it
  ROOT_DIRECTORY_TOO_SMALL = 16,      // more entries than the root directory holds
  IMAGE_TOO_SMALL = 20,
  IMAGE_TOO_LARGE = 21,
  ERROR_WRITING_FAT = 25,
  ERROR_WRITING_FAT_MIRROR = 26,
  ERROR_WRITING_DIRECTORY_ENTRY = 27,
  ERROR_OPENING_INSERTED_FILE = 28,
  INSERTED_FILE_SIZE_CHANGED = 29,
  ERROR_READING_INSERTED_FILE = 30,
  ERROR_WRITING_FILE = 31,
  ERROR_FINDING_FILE = 38,
  ERROR_ZEROING_SPACE = 41,
  ERROR_IN_COMMAND_LINE = 42,
  ERROR_CLOSING_IMAGE = 50,
  NAME_NOT_8_3 = 51,
  PATH_TOO_LONG = 54,
  INVALID_DISK_TYPE = 58,
  HELP_DISPLAYED = 59,
  ERROR_WRITING_BOOT_CATALOG = 64,
  ERROR_WRITING_ISO_DIRECTORY = 65,
  // Secure Boot signing of the EFI application: codes of this tool's own, above vxmp's
  // table, for which vxmp shows its "Unknown error creating the media image. (%u)".
  SIGNING_KEY_REFUSED = 80,          // missing, a link, no regular file, not ours, readable by others, encrypted
  SIGNING_CERTIFICATE_REFUSED = 81,  // missing, a link, no regular file
  SIGNING_NOT_AVAILABLE = 82,        // no sbsign here
  SIGNING_FAILED = 83,               // sbsign failed, or gave no application that fits
  // A run ended by a signal (on Windows the console's close, Ctrl+C and
  // shutdown events): 128 + the signal's number, as shells report it. vxmp
  // shows them with its text for unknown codes.
  ENDED_BY_HANGUP = 129,
  ENDED_BY_INTERRUPT = 130,
  ENDED_BY_TERMINATION = 143,
};

// What went wrong: the exit code and the one line for standard error.
struct Failure {
  int code = IMAGE_OK;
  std::string reason;

  explicit operator bool() const { return code != IMAGE_OK; }
};

inline Failure Fail(int code, std::string reason) { return Failure{code, std::move(reason)}; }

}  // namespace imgforge
