#include "platform/sector_device.h"

#include <cstdint>

bool SectorDevice::MoveFilePointer(int64_t distance, bool from_start) {
  int64_t base = from_start ? 0 : static_cast<int64_t>(pointer_);
  if (distance > INT64_MAX - base) return false;
  int64_t target = base + distance;
  if (target < 0 || !SeekAllowed(static_cast<uint64_t>(target))) return false;
  pointer_ = static_cast<uint64_t>(target);
  return true;
}

long SectorDevice::Read(uint8_t* buffer, size_t length, int* error) {
  *error = 0;
  long n = ReadAt(pointer_, buffer, length, error);
  if (n > 0) pointer_ += static_cast<uint64_t>(n);
  return n;
}

long SectorDevice::Write(const uint8_t* buffer, size_t length, int* error) {
  *error = 0;
  long n = WriteAt(pointer_, buffer, length, error);
  if (n > 0) pointer_ += static_cast<uint64_t>(n);
  return n;
}
