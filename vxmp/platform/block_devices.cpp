/*
 * Lists drives by passing the questions on to sysfs, and implements the handle that owns an opened
 * drive. A DeviceHandle holds a file descriptor for raw I/O and a SCSI target for commands; Open
 * fills them after checking the drive's identity, and Close releases both.
 */
#include "platform/block_devices.h"

#include "platform/floppy.h"
#include "platform/local_fs.h"
#include "platform/sg_io.h"
#include "platform/sysfs.h"
#include "platform/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

// Linux's drives are what its sysfs says, under the real root as under a
// substitute one.
std::vector<BlockDevice> ListWholeDisks() { return SysfsWholeDisks(); }

std::vector<BlockDevice> ListCdDrives() { return SysfsCdDrives(); }

std::optional<BlockDevice> ReadBlockDevice(std::string_view name) { return SysfsBlockDevice(name); }

std::vector<std::string> ListFloppyDrives() { return SysfsFloppyDrives(); }

// No descriptor is set, so such a handle counts as open and takes SCSI requests but offers no raw
// I/O.
DeviceHandle::DeviceHandle(BlockDevice device, std::unique_ptr<ScsiTarget> target)
    : device_(std::move(device)), target_(std::move(target)) {}

DeviceHandle::~DeviceHandle() { Close(); }

DeviceHandle::DeviceHandle(DeviceHandle&& other) noexcept
    : device_(std::move(other.device_)), fd_(other.fd_), target_(std::move(other.target_)) {
  // Without this both objects would close the same descriptor.
  other.fd_ = -1;
}

DeviceHandle& DeviceHandle::operator=(DeviceHandle&& other) noexcept {
  // Assigning a handle to itself would otherwise close the drive it holds.
  if (this != &other) {
    Close();
    device_ = std::move(other.device_);
    fd_ = other.fd_;
    target_ = std::move(other.target_);
    other.fd_ = -1;
  }
  return *this;
}

bool DeviceHandle::Open(const BlockDevice& device, Sharing sharing) {
  Close();
  std::optional<BlockDevice> now = ReadBlockDevice(device.name);
  // A different stick under the same name differs in serial, size or model and is refused here.
  if (!now || now->kind != device.kind || now->simulated != device.simulated || now->identity != device.identity) {
    SetLastSystemError(kErrorNoDevice);
    return false;
  }
  if (device.simulated) {
    if (device.kind == DeviceKind::kDisk) {
      // Only a disk has an image to open; a simulated CD drive keeps descriptor -1.
      LocalFile image;
      if (!image.Open(device.path, LocalFile::kRead | LocalFile::kWrite | LocalFile::kOwnOnly)) return false;
      fd_ = image.Release();
    }
    if (!OpenSimulatedSide(device, target_)) {
      Close();
      return false;
    }
    device_ = *now;
    return true;
  }
  // O_NONBLOCK: a CD drive opens without a medium.
  int flags = O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | (sharing == Sharing::kReadOnly ? O_EXCL : 0);
  fd_ = open(device.path.c_str(), flags);
  if (fd_ < 0) return SetLastErrorFromErrno(), false;
  struct stat st;
  // The path could have come to name another node since the entry was read, so the opened node's
  // own device number is compared.
  if (fstat(fd_, &st) != 0 || !S_ISBLK(st.st_mode) ||
      st.st_rdev != makedev(device.identity.major, device.identity.minor)) {
    // Closing first keeps an error from close from replacing kErrorNoDevice.
    Close();
    SetLastSystemError(kErrorNoDevice);
    return false;
  }
  target_ = MakeSgIoTarget(fd_);
  device_ = *now;
  return true;
}

bool DeviceHandle::Close() {
  // The target goes first because it was made on the descriptor closed below.
  target_.reset();
  if (fd_ < 0) return true;
  int rc = close(fd_);
  // Forgotten even when close fails, so a later Close cannot hit a number that has been reused.
  fd_ = -1;
  if (rc != 0) return SetLastErrorFromErrno(), false;
  return true;
}

unsigned DeviceHandle::SendScsi(ScsiRequest& request) {
  if (target_ == nullptr) return kErrorNotSupported;
  return target_->Send(request);
}

}  // namespace platform
