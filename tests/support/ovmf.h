// Boots media under qemu with the OVMF firmware (TCG), as a UEFI machine would start them.
#pragma once

#include <string>
#include <vector>

#include "support/tools.h"

namespace fixture {

// OVMF under TCG needs about 6 s to reach a boot option here, 7 s with two guests on one
// core; the bound leaves room for a loaded two-core CI machine and is met only on failure.
inline constexpr int kOvmfTimeoutSeconds = 60;

struct OvmfBoot {
  std::vector<std::string> media;  // qemu's arguments for the media: "-drive", "file=...", "-cdrom", ...
  bool debugExit = true;           // with the isa-debug-exit device at 0xf4
  std::string keyAfter;            // "" = no key; else a carriage return sent once the serial shows this
};

// Runs qemu (-serial stdio) with a fresh copy of the firmware's variable store; `out` is
// what arrived on the serial port.
ProcessResult BootOvmf(const OvmfBoot& boot);

// The lines of the serial output that contain `text`, without their line ends.
std::vector<std::string> LinesWith(const std::string& serial, const std::string& text);

}  // namespace fixture
