// Windows has no sbsign: signing is not available, so a signing section ends with that
// reason. The key and certificate are never opened (nothing would read them).
#include "platform/efi_signer.h"

#include <utility>

namespace imgforge::platform {

SigningFile::~SigningFile() = default;

SigningFile::SigningFile(SigningFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SigningFile& SigningFile::operator=(SigningFile&& other) noexcept {
  fd_ = std::exchange(other.fd_, -1);
  return *this;
}

std::optional<SigningFile> SigningFile::Open(const std::string&, bool, std::string*) { return SigningFile(); }

std::string SigningFile::Head(size_t) const { return {}; }

SignResult SignImage(const SigningFile&, const SigningFile&, std::span<const uint8_t>, size_t) {
  return {SignStatus::NotAvailable, {}, "the Windows build has no sbsign"};
}

}  // namespace imgforge::platform
