// The one device interface below the sector layer: a disk image file, a block device, or a
// test backend. It models the Windows file pointer so that the sector layer keeps its moves.
#pragma once

#include <cstddef>
#include <cstdint>

class SectorDevice {
 public:
  virtual ~SectorDevice() = default;

  // Moves the file pointer from the start (from_start) or from its current place; false
  // when the target would be negative or the backend refuses it.
  bool MoveFilePointer(int64_t distance, bool from_start);
  uint64_t FilePointer() const { return pointer_; }

  // Transfers at the file pointer and advances it by what moved. Bytes moved, or -1 with
  // *error set to the system's error number (0 when it has none).
  long Read(uint8_t* buffer, size_t length, int* error);
  long Write(const uint8_t* buffer, size_t length, int* error);

  // Device number when this is a block device (for the mounted-partition test).
  virtual bool DeviceNumber(uint64_t* /*rdev*/) const { return false; }

  // Whether this run has the drive to itself: kOwn; kHeld, another process holds its lock
  // (another shell); kClaimed, the system or another program has claimed the block device
  // (a mounted partition, a RAID or volume-group member, a partitioning tool).
  enum class Access { kOwn, kHeld, kClaimed };
  virtual Access DriveAccess() const { return Access::kOwn; }

 protected:
  virtual bool SeekAllowed(uint64_t /*target*/) { return true; }
  virtual long ReadAt(uint64_t offset, uint8_t* buffer, size_t length, int* error) = 0;
  virtual long WriteAt(uint64_t offset, const uint8_t* buffer, size_t length, int* error) = 0;

 private:
  uint64_t pointer_ = 0;
};
