// The one device interface below the sector layer: a disk image file, a block device, or a
// test backend. It models the Windows file pointer so that the sector layer keeps its moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

  // The block devices through which the system reaches this drive's sectors, for the
  // mounted-partition test: the drive's own whole disk, a loop device over an image file.
  struct BlockView {
    uint64_t disk = 0;            // device number of a whole disk
    int64_t sector_offset = 0;    // the disk's sector that is this drive's sector 0
    bool claimed_elsewhere = false;  // the system or another program has claimed it
  };
  virtual std::vector<BlockView> BlockViews() const { return {}; }

  // Whether this run has the drive to itself, under every name it has (a loop device and
  // its file, a partition and its disk): kOwn; kHeld, another process holds its lock
  // (another shell); kClaimed, the system or another program has claimed a block device
  // that presents it (a mounted partition, a RAID or volume-group member, a partitioning
  // tool); kRefused, a lock could not be taken safely (AccessProblem says why).
  enum class Access { kOwn, kHeld, kClaimed, kRefused };
  virtual Access DriveAccess() const { return Access::kOwn; }
  virtual std::string AccessProblem() const { return ""; }

  // Waits until the device holds every byte written to it so far; false with *error set
  // when it cannot (a write it took and then failed to store).
  virtual bool Flush(int* error) {
    *error = 0;
    return true;
  }

 protected:
  virtual bool SeekAllowed(uint64_t /*target*/) { return true; }
  virtual long ReadAt(uint64_t offset, uint8_t* buffer, size_t length, int* error) = 0;
  virtual long WriteAt(uint64_t offset, const uint8_t* buffer, size_t length, int* error) = 0;

 private:
  uint64_t pointer_ = 0;
};
