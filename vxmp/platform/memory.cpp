/*
 * Maps and unmaps private anonymous pages, one buffer at a time; a null data_ marks the empty
 * state.
 */
#include "platform/memory.h"

#include "platform/system.h"

#include <sys/mman.h>

namespace platform {

PageBuffer::~PageBuffer() {
  if (data_ != nullptr) munmap(data_, size_);
}

bool PageBuffer::Allocate(size_t size) {
  Release();
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    SetLastErrorFromErrno();
    return false;
  }
  data_ = static_cast<char*>(p);
  size_ = size;
  return true;
}

bool PageBuffer::Release() {
  if (data_ == nullptr) return true;
  int rc = munmap(data_, size_);
  // Cleared even when munmap fails, so the destructor does not try the same range again.
  data_ = nullptr;
  size_ = 0;
  if (rc != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace platform
