// The page allocator for large scratch buffers (configuration lines, copy
// buffers): committed read/write pages straight from the system, released
// after each use so that a failed release can be reported.
#pragma once

#include <cstddef>
#include <span>

namespace platform {

class PageBuffer {
 public:
  PageBuffer() = default;
  ~PageBuffer();  // releases silently when Release() was not called
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  // Allocates size bytes (rounded up to whole pages, zero-filled). False with
  // the last error set on failure.
  bool Allocate(size_t size);
  // Returns the pages to the system. False with the last error set when the
  // system refuses; the buffer is gone either way.
  bool Release();

  // The size bytes asked for; empty before Allocate or after Release.
  std::span<char> Bytes() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace platform
