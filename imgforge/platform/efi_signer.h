// The operating system's side of signing the EFI application: the key and certificate
// files, opened once and checked, and sbsign run on them. A build for a system without
// sbsign (Windows, efi_signer_win32.cpp) gives this unit a SignImage that answers
// SignStatus::NotAvailable.
#pragma once

#include "platform/image_io.h"  // NativeHandle

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace imgforge::platform {

// A key or certificate file, held open from its check to its use, so that the signer
// reads the very file that was checked. Moves only; closes itself.
class SigningFile {
 public:
  SigningFile() = default;
  ~SigningFile();
  SigningFile(SigningFile&& other) noexcept;
  SigningFile& operator=(SigningFile&& other) noexcept;

  // Opens path without following a link there: it must be a regular file and, when
  // secret, belong to the effective user and be readable by nobody else (no group or
  // other permission bits). Nothing, with *why saying what is wrong, otherwise.
  static std::optional<SigningFile> Open(const std::string& path, bool secret, std::string* why);

  // The first up to limit bytes of the file.
  std::string Head(size_t limit) const;

  NativeHandle Descriptor() const { return fd_; }

 private:
  explicit SigningFile(NativeHandle fd) : fd_(fd) {}
  NativeHandle fd_ = -1;
};

enum class SignStatus { Signed, NotAvailable, Failed };

struct SignResult {
  SignStatus status = SignStatus::Failed;
  std::vector<uint8_t> image;  // Signed: the signed application, at most limit bytes
  std::string message;         // otherwise: why, in one line
};

// Runs sbsign (found through PATH, its arguments fixed, no shell, in a session of its own
// without a terminal to ask for a password on) on a private copy of image, which it signs
// into a private temporary file of our making; both are removed before it starts. Signed
// only when sbsign succeeds and its output is 1 to limit bytes.
SignResult SignImage(const SigningFile& key, const SigningFile& certificate, std::span<const uint8_t> image,
                     size_t limit);

}  // namespace imgforge::platform
