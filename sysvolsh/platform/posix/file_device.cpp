#include "platform/file_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace {

// A block device is opened exclusively (O_EXCL); when the system refuses that because it has
// claimed the device itself (a mounted partition, a RAID or volume-group member) or another
// program has, it is opened without and *claimed_elsewhere is set. -1 and *error on failure.
int OpenDrive(const std::string& path, int* error, bool* claimed_elsewhere) {
  *claimed_elsewhere = false;
  struct stat st;
  const bool block = ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (block ? O_EXCL : 0));
  if (fd < 0 && block && errno == EBUSY) {
    *claimed_elsewhere = true;
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (fd < 0 && error) *error = errno;
  return fd;
}

// An exclusive, non-blocking lock on an open drive, kept until it is closed: 1 taken, 0 held
// by another process, -1 failed. On a block device a held lock is tried again for a moment
// first: the system's device manager holds a shared one while it probes a disk that a
// program has just written and closed.
int LockDrive(int fd) {
  struct stat st;
  const bool block = ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode);
  for (int tries = block ? 40 : 1;; --tries) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
    if (errno != EWOULDBLOCK) return -1;
    if (tries == 1) return 0;
    platform::SleepMilliseconds(50);
  }
}

// Size in bytes of an open file (st_size) or block device (BLKGETSIZE64).
bool DeviceSize(int fd, uint64_t* bytes) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (S_ISBLK(st.st_mode)) return ::ioctl(fd, BLKGETSIZE64, bytes) == 0;
  *bytes = static_cast<uint64_t>(st.st_size);
  return true;
}

// True when the open descriptor is a block device; *rdev receives its device number.
bool IsBlockDevice(int fd, uint64_t* rdev) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  *rdev = st.st_rdev;
  return true;
}

class FileDevice : public SectorDevice {
 public:
  FileDevice(int fd, Access access) : fd_(fd), access_(access) {
    block_ = IsBlockDevice(fd, &rdev_);
    // An image never grows and nothing else is meant to resize it while the shell runs.
    if (!block_) size_known_ = DeviceSize(fd, &size_);
  }
  ~FileDevice() override { platform::CloseFile(fd_); }

  bool DeviceNumber(uint64_t* rdev) const override {
    if (block_) *rdev = rdev_;
    return block_;
  }
  Access DriveAccess() const override { return access_; }

 protected:
  long ReadAt(uint64_t offset, uint8_t* buffer, size_t length, int* error) override {
    return platform::ReadAt(fd_, offset, buffer, length, error);
  }

  long WriteAt(uint64_t offset, const uint8_t* buffer, size_t length, int* error) override {
    if (!block_) {
      if (!size_known_) {
        *error = EIO;
        return -1;
      }
      if (offset >= size_) {
        *error = ENOSPC;
        return -1;
      }
      if (length > size_ - offset) length = static_cast<size_t>(size_ - offset);
    }
    return platform::WriteAt(fd_, offset, buffer, length, error);
  }

 private:
  int fd_;
  Access access_;
  bool block_ = false;
  uint64_t rdev_ = 0;
  bool size_known_ = false;
  uint64_t size_ = 0;  // of an image file, measured at the open
};

}  // namespace

std::unique_ptr<SectorDevice> OpenFileDevice(const std::string& path, int* error) {
  bool claimed = false;
  int fd = OpenDrive(path, error, &claimed);
  if (fd < 0) return nullptr;
  // Two shells must never write one disk, whatever their instance locks.
  int lock = LockDrive(fd);
  SectorDevice::Access access = lock == 0 ? SectorDevice::Access::kHeld
                                : claimed ? SectorDevice::Access::kClaimed
                                          : SectorDevice::Access::kOwn;
  if (lock < 0) {
    if (error) *error = errno;
    platform::CloseFile(fd);
    return nullptr;
  }
  return std::make_unique<FileDevice>(fd, access);
}

bool QueryDeviceSize(const std::string& path, uint64_t* bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = DeviceSize(fd, bytes);
  ::close(fd);
  return ok;
}
