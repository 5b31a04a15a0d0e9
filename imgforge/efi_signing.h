// Secure Boot: the EFI application of a medium signed with the key and certificate that
// media.cfg names (SigningKey, SigningCertificate), by sbsigntool's sbsign, before it goes
// onto the medium. The package's bootx64.efi stays as it is; the signed copy lives in
// memory and replaces the program's application.
#pragma once

#include "boot_program.h"
#include "exit_codes.h"
#include "media_section.h"

namespace imgforge {

// Signs program's EFI application when there is one and signing names a key; else leaves
// it alone. Failures: SIGNING_KEY_REFUSED (the key is missing, a link, no regular file,
// not the user's own, readable by group or others, or encrypted: signing runs unattended),
// SIGNING_CERTIFICATE_REFUSED (missing, a link, no regular file), SIGNING_NOT_AVAILABLE
// (no sbsign on this system), SIGNING_FAILED (sbsign's complaint, or its output is no EFI
// application of at most kMaxEfiApplicationBytes).
Failure SignEfiApplication(const std::optional<Signing>& signing, BootProgram* program);

}  // namespace imgforge
