// The part of image_io that is the same on every system.
#include "platform/image_io.h"
#include "platform/image_io_parts.h"

#include <array>
#include <utility>

namespace imgforge::platform {

namespace {

constexpr const char* kTemporaryMark = ".imgforge-";
// Must stay even: each random byte gives two digits, so 16 digits take 8 bytes.
constexpr size_t kTokenDigits = 16;

}  // namespace

std::string TemporaryPrefix(const std::string& name) { return "." + name + kTemporaryMark; }

// For "a.img" the prefix has 16 characters, so only a 32-character entry that ends in 16 lowercase
// hex digits matches. The exact length keeps out longer names that merely begin alike.
bool IsTemporaryOf(const std::string& entry, const std::string& name) {
  std::string prefix = TemporaryPrefix(name);
  return entry.size() == prefix.size() + kTokenDigits && entry.compare(0, prefix.size(), prefix) == 0 &&
         entry.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

int NewTemporaryName(const std::string& name, std::string* temporary) {
  std::array<uint8_t, kTokenDigits / 2> token{};
  // On failure *temporary keeps its old value.
  if (int error = RandomBytes(token)) return error;
  *temporary = TemporaryPrefix(name);
  // High half first: 0xa7 becomes "a7". The digits must be lowercase, or IsTemporaryOf would not
  // recognise the file later.
  for (uint8_t b : token) {
    *temporary += "0123456789abcdef"[b >> 4];
    *temporary += "0123456789abcdef"[b & 15];
  }
  return 0;
}

Folder::~Folder() { CloseNative(fd_); }

Folder::Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  // Without this test a self-move would close the handle and then keep -1.
  if (this != &other) {
    CloseNative(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SourceFile::~SourceFile() { CloseNative(fd_); }

SourceFile::SourceFile(SourceFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), id_(other.id_) {}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
  if (this != &other) {
    CloseNative(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    id_ = other.id_;
  }
  return *this;
}

ImageFile::~ImageFile() {
  // Deletes the file only while tempName_ is set; Commit clears it, so a committed image stays.
  Remove();
  CloseNative(folder_);
}

// tempName_ is exchanged, not just moved: a moved-from string may keep its text, and the source's
// Remove would then act on a file it no longer owns.
ImageFile::ImageFile(ImageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      folder_(std::exchange(other.folder_, -1)),
      name_(std::move(other.name_)),
      tempName_(std::exchange(other.tempName_, {})),
      id_(other.id_),
      appendAt_(other.appendAt_) {}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept {
  if (this != &other) {
    // An uncommitted image held here so far is deleted before the other is taken over.
    Remove();
    CloseNative(folder_);
    fd_ = std::exchange(other.fd_, -1);
    folder_ = std::exchange(other.folder_, -1);
    name_ = std::move(other.name_);
    tempName_ = std::exchange(other.tempName_, {});
    id_ = other.id_;
    appendAt_ = other.appendAt_;
  }
  return *this;
}

int ImageFile::Append(std::span<const uint8_t> bytes) {
  uint64_t done = 0;
  int error = Write(appendAt_, bytes, &done);
  // Advances also after a failure: at 4096, a write that fails after 600 bytes leaves 4696.
  appendAt_ += done;
  return error;
}

}  // namespace imgforge::platform
