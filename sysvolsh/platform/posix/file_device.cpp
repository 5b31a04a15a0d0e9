#include "platform/file_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace {

class FileDevice : public SectorDevice {
 public:
  FileDevice(int fd, Access access) : fd_(fd), access_(access) {
    block_ = platform::IsBlockDevice(fd, &rdev_);
    // An image never grows and nothing else is meant to resize it while the shell runs.
    if (!block_) size_known_ = platform::DeviceSize(fd, &size_);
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
  int fd = platform::OpenDrive(path, error, &claimed);
  if (fd < 0) return nullptr;
  // Two shells must never write one disk, whatever their instance locks.
  int lock = platform::LockDrive(fd);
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
  bool ok = platform::DeviceSize(fd, bytes);
  ::close(fd);
  return ok;
}
