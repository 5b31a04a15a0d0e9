#include "platform/file_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/block_devices.h"
#include "platform/platform.h"

namespace {

// What keeps every other name of the drive out while it is open: the locks on what the
// drive really is (its whole disk, the file behind a loop device) and the claims of the
// loop devices over that file, each an open descriptor held until the drive closes.
struct NameLocks {
  std::vector<int> held;
  bool locked_elsewhere = false;
  std::string refused;  // why a lock could not be taken safely; "" when all were
  std::vector<SectorDevice::BlockView> views;

  NameLocks() = default;
  NameLocks(NameLocks&& other) noexcept
      : held(std::move(other.held)), locked_elsewhere(other.locked_elsewhere), refused(std::move(other.refused)),
        views(std::move(other.views)) {
    other.held.clear();
  }
  NameLocks(const NameLocks&) = delete;
  NameLocks& operator=(const NameLocks&) = delete;
  ~NameLocks() {
    for (int fd : held) platform::CloseFile(fd);
  }

  void Refuse(const std::string& why) {
    if (refused.empty()) refused = why;
  }
  // Locks an object that another name of the drive leads to, as the drive itself is locked.
  void Lock(int fd, const std::string& name, const char* what) {
    if (fd < 0) return Refuse(std::string(what) + " Cannot Be Found: " + name);
    held.push_back(fd);
    const int lock = platform::LockDrive(fd);
    if (lock == 0) locked_elsewhere = true;
    if (lock < 0) Refuse(std::string(what) + " Cannot Be Locked: " + name);
  }
};

// The file behind a loop device, opened as the one the driver names (device and inode),
// never through a link.
int OpenBackingFile(const std::string& path, const platform::LoopBacking& backing) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_dev != backing.device || st.st_ino != backing.inode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The loop devices over the drive's file, apart from the one the drive is: each claimed for
// the run (no partition of it can be mounted meanwhile), or noted as claimed elsewhere.
// `file_sector` is the file's sector that is the drive's sector 0.
void ClaimLoopDevices(uint64_t device, uint64_t inode, uint64_t own_disk, int64_t file_sector, NameLocks& locks) {
  for (const platform::LoopDevice& loop : platform::LoopDevicesOf(device, inode)) {
    if (loop.rdev == own_disk) continue;
    SectorDevice::BlockView view{loop.rdev, -file_sector + static_cast<int64_t>(loop.offset / 512), false};
    int fd = loop.opened ? ::open(loop.node.c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd >= 0) {
      locks.held.push_back(fd);
    } else if (loop.opened && errno == EBUSY) {
      view.claimed_elsewhere = true;
    } else {
      locks.Refuse("Its Loop Device Cannot Be Claimed: " + (loop.node.empty() ? std::string("loop") : loop.node));
    }
    locks.views.push_back(view);
  }
}

// Finds the drive's other names from the one it was opened by and takes their locks.
NameLocks LockOtherNames(int fd, bool claimed) {
  NameLocks locks;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    locks.Refuse("It Cannot Be Examined");
    return locks;
  }
  if (S_ISREG(st.st_mode)) {
    ClaimLoopDevices(st.st_dev, st.st_ino, 0, 0, locks);
    return locks;
  }
  if (!S_ISBLK(st.st_mode)) return locks;
  uint64_t disk = st.st_rdev, start = 0, size = 0;
  if (!platform::WholeDiskOf(st.st_rdev, &disk, &start, &size)) {
    disk = st.st_rdev;
    start = 0;
  }
  locks.views.push_back({disk, static_cast<int64_t>(start), claimed});
  if (disk != st.st_rdev) {
    const std::string node = platform::DeviceNodeOf(disk);
    locks.Lock(node.empty() ? -1 : ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), node, "Its Whole Disk");
  }
  platform::LoopBacking backing;
  if (platform::LoopBackingOf(fd, &backing)) {
    const std::string path = platform::LoopBackingPath(disk);
    locks.Lock(OpenBackingFile(path, backing), path, "The File Behind It");
    ClaimLoopDevices(backing.device, backing.inode, disk, static_cast<int64_t>(start + backing.offset / 512), locks);
  }
  return locks;
}

class FileDevice : public SectorDevice {
 public:
  FileDevice(int fd, Access access, NameLocks locks) : fd_(fd), access_(access), locks_(std::move(locks)) {
    uint64_t rdev = 0;
    block_ = platform::IsBlockDevice(fd, &rdev);
    // An image never grows and nothing else is meant to resize it while the shell runs.
    if (!block_) size_known_ = platform::DeviceSize(fd, &size_);
    // Another name of the disk may have written it since the system last read these
    // sectors: what the system holds of them is read again.
    if (block_) ::ioctl(fd, BLKFLSBUF, 0);
  }
  ~FileDevice() override { platform::CloseFile(fd_); }

  std::vector<BlockView> BlockViews() const override { return locks_.views; }
  Access DriveAccess() const override { return access_; }
  std::string AccessProblem() const override { return locks_.refused; }
  bool Flush(int* error) override {
    *error = 0;
    int r;
    do {
      r = ::fdatasync(fd_);
    } while (r != 0 && errno == EINTR);
    if (r != 0) *error = errno;
    return r == 0;
  }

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
  NameLocks locks_;
  bool block_ = false;
  bool size_known_ = false;
  uint64_t size_ = 0;  // of an image file, measured at the open
};

}  // namespace

std::unique_ptr<SectorDevice> OpenFileDevice(const std::string& path, int* error) {
  bool claimed = false;
  int fd = platform::OpenDrive(path, error, &claimed);
  if (fd < 0) return nullptr;
  // Two shells must never write one disk, whatever their instance locks and whatever name
  // each reaches it by.
  int lock = platform::LockDrive(fd);
  if (lock < 0) {
    if (error) *error = errno;
    platform::CloseFile(fd);
    return nullptr;
  }
  NameLocks locks = LockOtherNames(fd, claimed);
  bool claimed_anywhere = false;
  for (const SectorDevice::BlockView& view : locks.views) claimed_anywhere = claimed_anywhere || view.claimed_elsewhere;
  SectorDevice::Access access = lock == 0 || locks.locked_elsewhere ? SectorDevice::Access::kHeld
                                : !locks.refused.empty()           ? SectorDevice::Access::kRefused
                                : claimed_anywhere                 ? SectorDevice::Access::kClaimed
                                                                   : SectorDevice::Access::kOwn;
  return std::make_unique<FileDevice>(fd, access, std::move(locks));
}

bool QueryDeviceSize(const std::string& path, uint64_t* bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = platform::DeviceSize(fd, bytes);
  ::close(fd);
  return ok;
}
