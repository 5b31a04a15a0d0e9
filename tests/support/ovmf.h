// Boots media under qemu with the OVMF firmware (TCG), as a UEFI machine would start them.
#pragma once

#include <string>
#include <vector>

#include "support/tools.h"

namespace fixture {

// OVMF under TCG needs about 6 s to reach a boot option here, 7 s with two guests on one
// core; the bound leaves room for a loaded two-core CI machine and is met only on failure.
inline constexpr int kOvmfTimeoutSeconds = 60;

// Debian's test firmware with Secure Boot on: the snakeoil certificate in PK, KEK and db.
inline constexpr char kSnakeoilKey[] = "/usr/share/ovmf/PkKek-1-snakeoil.key";  // its password: snakeoil
inline constexpr char kSnakeoilCertificate[] = "/usr/share/ovmf/PkKek-1-snakeoil.pem";
inline constexpr char kSnakeoilKeyPassword[] = "snakeoil";

// OVMF's last line when no boot option started: what it shows instead of a medium it refused.
inline constexpr char kNoBootOption[] = "Press any key to enter the Boot Manager Menu.";

struct OvmfBoot {
  std::vector<std::string> media;  // qemu's arguments for the media: "-drive", "file=...", "-cdrom", ...
  bool debugExit = true;           // with the isa-debug-exit device at 0xf4
  bool secureBoot = false;         // the snakeoil firmware (a q35 machine with SMM)
  std::string keyAfter;            // "" = no key; else a carriage return sent once the serial shows this
  std::string endAfter;            // "" = qemu ends by itself; else qemu is ended once the serial shows this
};

// Runs qemu (the serial port on standard output) with a fresh copy of the firmware's
// variable store; `out` is what arrived on the serial port.
ProcessResult BootOvmf(const OvmfBoot& boot);

}  // namespace fixture
