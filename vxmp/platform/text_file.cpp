// The text-mode reading and writing of TextFile, the same on every system.
#include "platform/files.h"
#include "platform/system.h"

namespace platform {

TextFile::~TextFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool TextFile::OpenRead(std::string_view dosPath) {
  Close();
  file_ = OpenLocalStream(dosPath, "rb");
  return file_ != nullptr;
}

bool TextFile::OpenAppend(std::string_view dosPath) {
  Close();
  file_ = OpenLocalStream(dosPath, "ab");
  return file_ != nullptr;
}

std::optional<size_t> TextFile::ReadLine(std::span<char> buffer) {
  if (file_ == nullptr || buffer.empty()) return std::nullopt;
  size_t n = 0;
  bool any = false;
  while (n + 1 < buffer.size()) {
    int c = std::getc(file_);
    if (c == EOF) break;
    any = true;
    if (c == '\r') {
      int next = std::getc(file_);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file_);
      }
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  if (!any) return std::nullopt;
  return n;
}

bool TextFile::Write(std::string_view text) {
  if (file_ == nullptr) return false;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool TextFile::Close() {
  if (file_ == nullptr) return true;
  int rc = std::fclose(file_);
  file_ = nullptr;
  if (rc != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace platform
