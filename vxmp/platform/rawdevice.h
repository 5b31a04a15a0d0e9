// Raw access to a whole disk or a diskette drive, as the device writers use
// "\\.\PhysicalDriveN" and "\\.\X:": the drive itself (Linux: a block device
// node; Windows: the drive's handle, opened for reading and writing, shared
// for reading only, without the system's cache), or a substitute (a
// simulated disk of a test system root, whose device file is an image file;
// block_devices.h).
//
// The volume operations on Windows are the system's: FSCTL_LOCK_VOLUME,
// FSCTL_UNLOCK_VOLUME and FSCTL_DISMOUNT_VOLUME on the handle, which may be
// a volume's ("\\.\X:", OpenVolume), and IOCTL_DISK_UPDATE_PROPERTIES.
// On Linux they map so:
// - lock: an exclusive claim (O_EXCL open) of the handle's whole disk, held
//   by the process until unlock. A block device is written only while its
//   disk is claimed, so a raw copy never runs under a mounted file system:
//   a write without the claim fails with EBUSY. A lock asked while a file
//   system of the disk is mounted takes hold when the dismount has ended the
//   mounts.
// - dismount: unmounts every mounted file system of the handle's disk.
// - partition-table refresh: BLKRRPART through the claim.
// On a substitute all of them succeed and do nothing.
//
// Fault hooks of a substitute, for tests (substitute_faults.h): a text file
// named like the image plus ".faults" (dev/sdb.faults beside dev/sdb), read
// at Open, one hook a line ("#" starts a comment); ERRNO is a system error
// number of the system the program runs on, by default its I/O error (EIO,
// ERROR_IO_DEVICE):
//
//   no-medium [COUNT]                 a write at offset 0 fails with
//                                     kNoMediumError, as a drive without a
//                                     medium does
//   fail-write OFFSET [ERRNO [COUNT]] the write that reaches byte OFFSET
//                                     writes the bytes before it, then fails
//                                     with ERRNO
//   fail-flush [ERRNO [COUNT]]        Flush fails with ERRNO
//   fail-read OFFSET [ERRNO [COUNT]]  the read that reaches byte OFFSET fails
//   corrupt-read OFFSET [COUNT]       byte OFFSET reads back with its bits
//                                     inverted (the file keeps it right)
//
// A hook without COUNT fires every time. A counted one fires COUNT more
// times: each firing lowers the count in the file (rewritten in place, so
// that no device-change notification follows), and at 0 it is spent.
// A substitute never grows: a write past the end of its file fails with
// kErrorNoSpace, as at the end of a disk.
#pragma once

#include "platform/block_devices.h"
#include "platform/substitute_faults.h"
#include "platform/system.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// What a drive without a medium reports (Windows: ERROR_NOT_READY).
constexpr unsigned kNoMediumError = kErrorNoMedium;

class RawDevice {
 public:
  RawDevice() = default;
  ~RawDevice();  // closes (an open claim stays: Unlock ends it)
  RawDevice(const RawDevice&) = delete;
  RawDevice& operator=(const RawDevice&) = delete;

  // Opens a listed drive for raw I/O and SCSI commands (block_devices.h:
  // the entry must still have the identity it was listed with, else kErrorNoDevice).
  // A drive without a medium opens too; its writes then fail with
  // kNoMediumError. False with the last error set.
  bool Open(const BlockDevice& device);
  // Names a volume for the volume operations alone. Linux: a partition's
  // node, never followed through a link; no descriptor of it stays open (an
  // open partition would keep the kernel from reading the partition table
  // again after the copy); kErrorNoDevice for anything but a block device.
  // Windows: "\\.\X:" opened for reading and writing, shared for both.
  // False with the last error set.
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
  // failure. On Linux the first write of a copy into a drive that had no
  // medium opens the drive again, so that a medium inserted meanwhile is
  // seen. A real drive takes whole sectors from page-aligned buffers.
  std::optional<size_t> Write(std::span<const char> data);
  std::optional<size_t> Read(std::span<char> buffer);
  bool Rewind();
  // The device has taken every byte written: Linux: fsync, and on a block
  // device BLKFLSBUF, which also drops the cached copy so that later reads
  // come from the device; Windows: FlushFileBuffers (the drive is written
  // without the cache). False, last error set, when that fails.
  bool Flush();

  // The volume operations described above; false with the last error set.
  bool Lock();
  bool Unlock();
  bool Dismount();
  bool RereadPartitionTable();

  // Closes the descriptor; false with the last error set when that fails.
  bool Close();

 private:
  bool CheckMedium();

  DeviceHandle scsi_;
  bool open_ = false;
  bool substitute_ = false;
  std::string path_;
  uint64_t position_ = 0;
  uint64_t size_ = 0;  // a substitute's capacity
  SubstituteFaults faults_;
#ifdef _WIN32
  void* handle_ = nullptr;        // HANDLE the I/O and the volume operations go through
  void* volume_ = nullptr;        // a volume's own HANDLE (OpenVolume)
#else
  bool Reopen();
  bool Claimed() const;

  int fd_ = -1;              // scsi_'s descriptor
  std::string disk_;         // kernel name of the whole disk of a block device
  uint64_t diskNumber_ = 0;  // its device number
  bool noMediumSeen_ = false;  // the last copy found no medium
#endif
};

}  // namespace platform
