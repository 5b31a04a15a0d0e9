#include "platform/platform.h"

namespace platform {

LineReader::~LineReader() { CloseFile(fd_); }

bool LineReader::Open(const std::string& path) {
  CloseFile(fd_);
  Rewind();
  fd_ = OpenForReading(path, nullptr);
  return fd_ >= 0;
}

bool LineReader::Fill() {
  char chunk[4096];
  long n = ReadAt(fd_, offset_, reinterpret_cast<uint8_t*>(chunk), sizeof chunk, nullptr);
  if (n <= 0) return false;
  buffer_.assign(chunk, static_cast<size_t>(n));
  next_ = 0;
  offset_ += static_cast<uint64_t>(n);
  return true;
}

bool LineReader::ReadLine(std::string* line, size_t max_length, bool* too_long) {
  line->clear();
  *too_long = false;
  if (fd_ < 0) return false;
  size_t length = 0;  // of the whole line, also the part that is not kept
  bool any = false, ended = false;
  char last = 0;
  for (;;) {
    if (next_ >= buffer_.size() && !Fill()) break;
    any = true;
    char c = buffer_[next_++];
    if (c == '\n') {
      ended = true;
      break;
    }
    // One character beyond the limit is kept so that a CR of a CR LF end can be dropped.
    if (line->size() <= max_length) line->push_back(c);
    ++length;
    last = c;
  }
  if (!any) return false;
  if (ended && last == '\r') {
    --length;
    if (line->size() > length) line->resize(length);
  }
  *too_long = length > max_length;
  if (line->size() > max_length) line->resize(max_length);
  return true;
}

void LineReader::Rewind() {
  buffer_.clear();
  next_ = 0;
  offset_ = 0;
}

bool ReadFirstLine(const std::string& path, std::string* line) {
  constexpr size_t kLongestKept = 32767;  // the longest path the system takes
  LineReader reader;
  if (!reader.Open(path)) return false;
  bool too_long = false;
  if (!reader.ReadLine(line, kLongestKept, &too_long)) line->clear();
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

}  // namespace platform
