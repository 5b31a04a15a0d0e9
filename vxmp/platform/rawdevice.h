// Raw access to a whole disk or a diskette drive, as the device writers use
// "\\.\PhysicalDriveN" and "\\.\X:": a block device node, or a substitute (a
// simulated disk of a test system root, whose device file is an image file;
// block_devices.h).
//
// The volume operations map onto Linux so:
// - lock: an exclusive claim (O_EXCL open) of the handle's whole disk, held
//   by the process until unlock. A block device is written only while its
//   disk is claimed, so a raw copy never runs under a mounted file system:
//   a write without the claim fails with EBUSY. A lock asked while a file
//   system of the disk is mounted takes hold when the dismount has ended the
//   mounts.
// - dismount: unmounts every mounted file system of the handle's disk.
// - partition-table refresh: BLKRRPART through the claim.
// On a substitute all three succeed and do nothing.
//
// Fault hooks of a substitute, for tests: a text file named like the image
// plus ".faults" (dev/sdb.faults beside dev/sdb), read at Open, one hook a
// line ("#" starts a comment):
//
//   no-medium [COUNT]                 a write at offset 0 fails with
//                                     kNoMediumError, as a drive without a
//                                     medium does
//   fail-write OFFSET [ERRNO [COUNT]] the write that reaches byte OFFSET
//                                     writes the bytes before it, then fails
//                                     with ERRNO (default 5, EIO)
//   fail-flush [ERRNO [COUNT]]        Flush fails with ERRNO (default 5)
//   fail-read OFFSET [ERRNO [COUNT]]  the read that reaches byte OFFSET fails
//   corrupt-read OFFSET [COUNT]       byte OFFSET reads back with its bits
//                                     inverted (the file keeps it right)
//
// A hook without COUNT fires every time. A counted one fires COUNT more
// times: each firing lowers the count in the file (rewritten in place, so
// that no device-change notification follows), and at 0 it is spent.
// A substitute never grows: a write past the end of its file fails with
// ENOSPC, as at the end of a disk.
#pragma once

#include "platform/block_devices.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// What a drive without a medium reports (Windows: ERROR_NOT_READY).
constexpr unsigned kNoMediumError = ENOMEDIUM;

// The buffer alignment direct I/O needs (a page, as PageBuffer gives).
constexpr size_t kDirectAlignment = 4096;

class RawDevice {
 public:
  RawDevice() = default;
  ~RawDevice();  // closes (an open claim stays: Unlock ends it)
  RawDevice(const RawDevice&) = delete;
  RawDevice& operator=(const RawDevice&) = delete;

  // Opens a listed drive for raw I/O and SCSI commands (block_devices.h:
  // the entry must still have the identity it was listed with, else ENODEV).
  // A drive without a medium opens too; its writes then fail with
  // kNoMediumError. False with the last error set.
  bool Open(const BlockDevice& device);
  // Names a volume (a partition's node, never followed through a link) for
  // the volume operations alone. No descriptor of it stays open: an open
  // partition would keep the kernel from reading the partition table again
  // after the copy. False with the last error set (ENODEV for anything but
  // a block device).
  bool OpenVolume(const std::string& path);
  bool IsOpen() const { return open_; }
  bool IsSubstitute() const { return substitute_; }
  // The drive as it was opened (empty for a volume).
  const BlockDevice& Device() const { return scsi_.Device(); }
  // For the SCSI commands of burn/io.h.
  DeviceHandle& Scsi() { return scsi_; }

  // Sequential I/O from the current position (0 after Open and Rewind).
  // Write writes all of data or fails; Read reads until buffer is full or
  // the device ends and returns the count. Nothing, last error set, on
  // failure. The first write of a copy into a drive that had no medium opens
  // the drive again, so that a medium inserted meanwhile is seen. On a block
  // device, I/O of whole logical blocks from a buffer aligned to
  // kDirectAlignment bypasses the page cache (O_DIRECT), as dd's
  // oflag=direct does; anything else goes through it.
  std::optional<size_t> Write(std::span<const char> data);
  std::optional<size_t> Read(std::span<char> buffer);
  bool Rewind();
  // The device has taken every byte written: fsync, and on a block device
  // BLKFLSBUF, which also drops the cached copy so that later reads come from
  // the device. False, last error set, when either fails.
  bool Flush();

  // The volume operations described above; false with the last error set.
  bool Lock();
  bool Unlock();
  bool Dismount();
  bool RereadPartitionTable();

  // Closes the descriptor; false with the last error set when that fails.
  bool Close();

 private:
  struct Fault {
    std::string kind;
    uint64_t offset = 0;
    unsigned error = EIO;
    std::optional<unsigned> count;  // nothing = always
    size_t line = 0;                // in the faults file
    bool Live() const { return !count || *count > 0; }
  };
  bool Reopen();
  // O_DIRECT on the descriptor for I/O of data, or off; false (errno set)
  // when it could not be turned off.
  bool Direct(std::span<const char> data);
  bool CheckMedium();
  // The first live hook of kind whose offset lies in [from, to); nothing
  // when there is none. Spend counts a firing.
  Fault* Due(const std::string& kind, uint64_t from, uint64_t to);
  void Spend(Fault& fault);
  void LoadFaults();
  bool Claimed() const;

  DeviceHandle scsi_;
  int fd_ = -1;  // scsi_'s descriptor
  bool open_ = false;
  bool substitute_ = false;
  std::string path_;
  std::string disk_;         // kernel name of the whole disk of a block device
  uint64_t diskNumber_ = 0;  // its device number
  uint64_t position_ = 0;
  unsigned blockSize_ = 0;  // a block device's logical block size; 0 = no direct I/O
  bool direct_ = false;     // O_DIRECT is on
  uint64_t size_ = 0;          // a substitute's capacity
  bool noMediumSeen_ = false;  // the last copy found no medium
  std::vector<std::string> faultLines_;
  std::vector<Fault> faults_;
};

}  // namespace platform
