// Linux block devices by number, as /sys and the loop driver tell them: the whole disk of
// a partition, the file behind a loop device and the loop devices of a file. One disk can
// be reached by several names (a loop device and its file, two loop devices of one file, a
// partition and its disk); these find the others from any one of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The whole disk of block device `rdev` (itself when it is one), the sector of that disk at
// which `rdev` starts and `rdev`'s size in sectors; false when /sys does not know `rdev`.
bool WholeDiskOf(uint64_t rdev, uint64_t* disk, uint64_t* start, uint64_t* size);

// The /dev node of a block device number ("/dev/" and the kernel's name for it); "" when
// /sys names none or the node there is not that device.
std::string DeviceNodeOf(uint64_t rdev);

// What a loop device presents: the file's device and inode and the byte of the file its
// sector 0 is.
struct LoopBacking {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t offset = 0;
};
// The backing of the loop device (or of a partition of one) open as `fd`; false for any
// other device.
bool LoopBackingOf(int fd, LoopBacking* backing);
// The path of the file behind loop device `disk` as the driver recorded it when the device
// was set up ("(deleted)" follows it once the file is gone); "" for another device.
std::string LoopBackingPath(uint64_t disk);

// A loop device whose file is a given one.
struct LoopDevice {
  std::string node;     // /dev/loopN
  uint64_t rdev = 0;
  uint64_t offset = 0;  // byte of the file its sector 0 is
  bool opened = false;  // false: told apart by the recorded path only (no right to open it)
};
// Every loop device whose backing file has this device and inode.
std::vector<LoopDevice> LoopDevicesOf(uint64_t device, uint64_t inode);

}  // namespace platform
