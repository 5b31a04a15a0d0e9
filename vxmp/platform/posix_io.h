// Whole reads and writes on a Linux file descriptor, from the file's position or at an
// offset, taken up again after a signal. Linux only: the Win32 units have their own.
#pragma once

#include "platform/system.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

// Reads until the buffer is full or the file ends: the bytes read, or nullopt with the
// system error set.
inline std::optional<size_t> ReadFully(int fd, std::span<char> buffer, std::optional<uint64_t> at = std::nullopt) {
  size_t done = 0;
  while (done < buffer.size()) {
    char* to = buffer.data() + done;
    const size_t left = buffer.size() - done;
    ssize_t n = at ? pread(fd, to, left, static_cast<off_t>(*at + done)) : read(fd, to, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastErrorFromErrno();
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// Writes all of data, or sets the system error (kErrorNoSpace for a write that took
// nothing) and gives false.
inline bool WriteFully(int fd, std::span<const char> data, std::optional<uint64_t> at = std::nullopt) {
  for (size_t done = 0; done < data.size();) {
    const char* from = data.data() + done;
    const size_t left = data.size() - done;
    ssize_t n = at ? pwrite(fd, from, left, static_cast<off_t>(*at + done)) : write(fd, from, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetLastSystemError(n < 0 ? static_cast<unsigned>(errno) : kErrorNoSpace);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace platform
