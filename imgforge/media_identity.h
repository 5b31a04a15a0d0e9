// The time and the ids of one medium: the dates imgforge gives what it makes
// itself (the volume label, the UEFI boot files, the CD's volume), the FAT
// volume serial, the MBR disk signature and the hybrid CD's GPT disk GUID.
// SOURCE_DATE_EPOCH fixes them all, so that two builds of one tree match byte
// for byte; without it they come from the clock and the system's random
// numbers, so that no two media share an id.
#pragma once

#include "exit_codes.h"

#include <array>
#include <cstdint>
#include <string>

namespace imgforge {

struct MediaIdentity {
  int64_t now = 0;  // seconds since 1970
  uint32_t volumeSerial = 0;
  uint32_t diskSignature = 0;
  std::array<uint8_t, 16> diskGuid{};  // as stored: the RFC 4122 version 4 and variant bits set
};

// sourceDateEpoch: the variable's value, or nullptr when it is not set. salt
// (the kind and the version) tells media made with one epoch apart.
// ERROR_IN_COMMAND_LINE for a value that is no number of seconds,
// ERROR_CREATING_IMAGE when the system gives no random numbers.
Failure MakeMediaIdentity(const char* sourceDateEpoch, const std::string& salt, MediaIdentity* identity);

}  // namespace imgforge
