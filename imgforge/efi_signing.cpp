#include "efi_signing.h"

#include "platform/efi_signer.h"

#include <memory>

namespace imgforge {

namespace {

// A PEM key is a few KiB; its first lines tell whether it is encrypted.
constexpr size_t kKeyHead = 64 * 1024;

bool IsEncrypted(const std::string& pem) {
  return pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos ||
         pem.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
}

}  // namespace

Failure SignEfiApplication(const std::optional<Signing>& signing, BootProgram* program) {
  if (!signing || !program->efiApplication) return {};
  std::string why;
  std::optional<platform::SigningFile> key = platform::SigningFile::Open(signing->key, true, &why);
  if (!key) return Fail(SIGNING_KEY_REFUSED, "the signing key " + signing->key + " " + why);
  if (IsEncrypted(key->Head(kKeyHead))) {
    return Fail(SIGNING_KEY_REFUSED, "the signing key " + signing->key +
                                         " is encrypted; imgforge signs without asking for a password, so keep the "
                                         "key unencrypted and readable by you alone");
  }
  std::optional<platform::SigningFile> certificate = platform::SigningFile::Open(signing->certificate, false, &why);
  if (!certificate) return Fail(SIGNING_CERTIFICATE_REFUSED, "the signing certificate " + signing->certificate + " " + why);
  platform::SignResult signed_ =
      platform::SignImage(*key, *certificate, *program->efiApplication, kMaxEfiApplicationBytes);
  switch (signed_.status) {
    case platform::SignStatus::NotAvailable:
      return Fail(SIGNING_NOT_AVAILABLE, "signing is not available here: " + signed_.message);
    case platform::SignStatus::Failed:
      return Fail(SIGNING_FAILED, "signing bootx64.efi failed: " + signed_.message);
    case platform::SignStatus::Signed:
      break;
  }
  if (signed_.image.size() < 2 || signed_.image[0] != 'M' || signed_.image[1] != 'Z') {
    return Fail(SIGNING_FAILED, "signing bootx64.efi failed: sbsign's output is no EFI application");
  }
  program->efiApplication = std::make_shared<const std::vector<uint8_t>>(std::move(signed_.image));
  return {};
}

}  // namespace imgforge
