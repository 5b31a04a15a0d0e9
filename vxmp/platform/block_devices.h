// The system's whole disks and CD drives, and the handle that flows send
// SCSI commands and raw I/O through.
//
// Linux: read from <SystemRoot>/sys/block and opened through
// <SystemRoot>/dev (sysfs.h). Whole disks are "PhysicalDrive%d" in
// /sys/block name order, without loop, ram, zram, sr, fd, md and dm-*
// entries (the partition shell's search skips the same). CD drives are the
// sr entries in name order.
//
// Windows: the disks of the device manager (SetupAPI, the disk interface
// class), each named "PhysicalDriveN" by its IOCTL_STORAGE_GET_DEVICE_NUMBER
// and opened as "\\.\PhysicalDriveN"; CD drives and diskette drives are the
// drive letters of that drive type, named "X:" and opened as "\\.\X:".
// Vendor, model, revision, serial, bus and removable flag come from
// IOCTL_STORAGE_QUERY_PROPERTY, a disk's size from
// IOCTL_DISK_GET_DRIVE_GEOMETRY; the identity's device number is the device
// type and number, and a drive letter's identity has no size (its medium
// comes and goes). A substitute root is read as on Linux.
//
// Numbers and names shift when disks come and go, so a flow keeps the
// BlockDevice it listed and Open checks its identity again.
//
// On a substitute root ($VXMP_SYSROOT) a device file that is a regular file
// is a simulated drive (see simulated_drive.h): dev/srN is the description
// of a CD writer, dev/sdX an image file with an optional description
// dev/sdX.desc. A simulated device takes its vendor, model, revision, serial
// and removable flag from its description and its size from its image; the
// kernel's part (the /sys/block entry, its device number in "dev", its place
// on a USB path) comes from sysfs as on a real system.
#pragma once

#include "platform/scsi.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What stays the same while a drive stays attached. CD drives leave size at
// 0: their medium comes and goes.
struct DeviceIdentity {
  unsigned major = 0, minor = 0;  // device number ("dev" in sysfs)
  std::string serial;             // empty when the system has none
  uint64_t size = 0;              // bytes
  std::string vendor, model;      // trailing blanks removed
  bool operator==(const DeviceIdentity&) const = default;
};

enum class DeviceKind { kDisk, kCdDrive };

struct BlockDevice {
  DeviceKind kind = DeviceKind::kDisk;
  std::string name;  // kernel name: "sdb", "sr0"
  std::string path;  // its device file: <SystemRoot>/dev/<name>
  int number = -1;   // whole disks: n of "PhysicalDrive%d"; CD drives: -1
  DeviceIdentity identity;
  std::string revision;    // trailing blanks removed
  bool removable = false;  // removable medium
  bool usb = false;        // attached through USB
  uint64_t size = 0;       // bytes of the medium present now (0 = none)
  bool simulated = false;  // a simulation file of a substitute root
};

// The whole disks, numbered in name order (Windows: by the system's
// numbers). An entry whose attributes cannot be read is still listed (with
// empty fields) so that the numbers stay those of the name order.
std::vector<BlockDevice> ListWholeDisks();

// The CD drives (sr entries; Windows: drive letters) in name order.
std::vector<BlockDevice> ListCdDrives();

// The entry of one kernel name as it is now, numbered like ListWholeDisks;
// nothing when the system has no such entry.
std::optional<BlockDevice> ReadBlockDevice(std::string_view name);

// True for names the whole-disk list of a sysfs tree leaves out (loop0, sr0,
// dm-1, ...).
bool IsExcludedDiskName(std::string_view name);

// An opened drive. Move-only; closes on destruction.
class DeviceHandle {
 public:
  // Who else may use the drive while it is open: readers and writers, or
  // readers only (Windows: FILE_SHARE_READ; Linux: an exclusive open, which
  // a mounted file system or another exclusive user refuses).
  enum class Sharing { kReadWrite, kReadOnly };

  DeviceHandle() = default;
  // A handle on a target of the caller's (tests).
  DeviceHandle(BlockDevice device, std::unique_ptr<ScsiTarget> target);
  ~DeviceHandle();
  DeviceHandle(DeviceHandle&& other) noexcept;
  DeviceHandle& operator=(DeviceHandle&& other) noexcept;
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;

  // Opens device for reading and writing after checking that its entry still
  // has the identity it had when it was listed. False with the last error set:
  // kErrorNoDevice when the drive is gone or another drive now has its name,
  // kErrorInvalid for a simulated drive whose description does not read,
  // else the open's own error. Closes whatever was open before.
  bool Open(const BlockDevice& device, Sharing sharing);
#ifdef _WIN32
  bool IsOpen() const { return handle_ != nullptr || target_ != nullptr; }
#else
  bool IsOpen() const { return fd_ >= 0 || target_ != nullptr; }
#endif
  // False with the last error set when closing fails; closed either way.
  bool Close();

  // Sends one pass-through request (see ScsiTarget::Send). A drive that takes
  // no SCSI commands (a disk image without a description, a closed handle)
  // answers kErrorNotSupported.
  unsigned SendScsi(ScsiRequest& request);

  // The drive as it was listed.
  const BlockDevice& Device() const { return device_; }
#ifdef _WIN32
  // The handle for raw reads and writes (HANDLE): the drive's, or a
  // simulated disk's image file; null for a simulated CD drive (it is
  // written with WRITE(10) only) and when closed.
  void* NativeHandle() const { return handle_; }
#else
  // The file descriptor for raw reads and writes: the device node, or a
  // simulated disk's image file; -1 for a simulated CD drive (it is written
  // with WRITE(10) only) and when closed.
  int Descriptor() const { return fd_; }
#endif

 private:
  BlockDevice device_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::unique_ptr<ScsiTarget> target_;
};

}  // namespace platform
