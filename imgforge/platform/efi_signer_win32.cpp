/*
 * Opens and checks key and certificate files on Windows and reads their first bytes, while signing
 * itself is answered with NotAvailable. A SigningFile owns one handle, kept as an integer in which
 * -1 means none. Open hands it over only after its checks, Head reads through it, and moving
 * passes it on, so that it is closed once.
 */
#include "platform/efi_signer.h"

#include "platform/wide_text.h"  // vxmp's, as media.cfg is read

#include <windows.h>

#include <utility>

namespace imgforge::platform {

namespace {

HANDLE Win32(NativeHandle fd) { return reinterpret_cast<HANDLE>(fd); }

}  // namespace

// INVALID_HANDLE_VALUE is -1 as well, so one test covers empty and moved-from objects.
SigningFile::~SigningFile() {
  if (fd_ != -1) CloseHandle(Win32(fd_));
}

SigningFile::SigningFile(SigningFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SigningFile& SigningFile::operator=(SigningFile&& other) noexcept {
  // Without this test a self-move would close the handle the object is to keep.
  if (this != &other) {
    if (fd_ != -1) CloseHandle(Win32(fd_));
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// The file itself, never what a reparse point there names, and a regular file. Windows
// has no sbsign, so the key is never handed to a signer here (SignImage below): its
// owner and access list are not examined.
std::optional<SigningFile> SigningFile::Open(const std::string& path, bool, std::string* why) {
  // Sharing for reading only keeps others from opening the file to write or delete while the
  // handle is open.
  HANDLE handle = CreateFileW(::platform::WideText(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *why = "cannot be opened: " + ErrorText(static_cast<int>(GetLastError()));
    return std::nullopt;
  }
  // From here on file owns the handle, so each early return below closes it.
  SigningFile file(reinterpret_cast<NativeHandle>(handle));
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    *why = "cannot be examined: " + ErrorText(static_cast<int>(GetLastError()));
    return std::nullopt;
  }
  if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    *why = "is a symbolic link";
    return std::nullopt;
  }
  if ((tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) || GetFileType(handle) != FILE_TYPE_DISK) {
    *why = "is no regular file";
    return std::nullopt;
  }
  return file;
}

std::string SigningFile::Head(size_t limit) const {
  std::string bytes(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    // The explicit offset makes each read independent of the handle's file position, so Head
    // starts at byte 0 on each call.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(got);
    // ReadFile takes a 32-bit count, so a larger limit is read in pieces of at most 1 GiB.
    DWORD want = limit - got < (1u << 30) ? static_cast<DWORD>(limit - got) : (1u << 30), n = 0;
    // The end of the file and a read error both stop the loop; the caller just gets fewer bytes.
    if (!ReadFile(Win32(fd_), bytes.data() + got, want, &n, &at) || n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

// Touches none of its arguments; the status lets callers tell a system without a signer from a
// signing that failed.
SignResult SignImage(const SigningFile&, const SigningFile&, std::span<const uint8_t>, size_t) {
  SignResult result;
  result.status = SignStatus::NotAvailable;
  result.message = "the Windows build has no sbsign; sign bootx64.efi on Linux";
  return result;
}

}  // namespace imgforge::platform
