/*
 * Backs a page buffer with its own VirtualAlloc region, which Release, a new Allocate or the
 * destructor gives back.
 */
#include "platform/memory.h"

#include <windows.h>

namespace platform {

PageBuffer::~PageBuffer() {
  if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
}

bool PageBuffer::Allocate(size_t size) {
  // Earlier pages go first, so a failed allocation leaves the buffer empty.
  Release();
  void* p = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (p == nullptr) return false;
  data_ = static_cast<char*>(p);
  size_ = size;
  return true;
}

bool PageBuffer::Release() {
  if (data_ == nullptr) return true;
  BOOL ok = VirtualFree(data_, 0, MEM_RELEASE);
  data_ = nullptr;
  size_ = 0;
  return ok != FALSE;
}

}  // namespace platform
