#include "platform/rawdevice.h"

#include "platform/mounts.h"
#include "platform/posix_io.h"
#include "platform/system.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The exclusive claims of this process, by whole-disk device number: the
// claim may be taken through a volume's handle and the writes go through the
// disk's.
struct Claims {
  // Guards both containers, since handles on different threads may share one disk.
  std::mutex mutex;
  std::map<uint64_t, int> held;  // the O_EXCL descriptor
  std::set<uint64_t> wanted;     // asked while a file system was mounted
};

Claims& TheClaims() {
  static Claims claims;
  return claims;
}

// Takes the claim of disk; the caller holds the mutex.
bool TakeClaim(Claims& claims, const std::string& disk, uint64_t number) {
  if (claims.held.count(number) != 0) return true;
  std::string node = UnderSystemRoot("dev/" + disk);
  int fd = open(node.c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != number) {
    close(fd);
    SetLastSystemError(kErrorNoDevice);  // the node is not the disk sysfs names
    return false;
  }
  claims.held[number] = fd;
  claims.wanted.erase(number);
  return true;
}

}  // namespace

RawDevice::~RawDevice() {
  Close();
}

bool RawDevice::Open(const BlockDevice& device) {
  Close();
  if (!scsi_.Open(device, DeviceHandle::Sharing::kReadWrite)) return false;
  fd_ = scsi_.Descriptor();
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
    Close();
    SetLastSystemError(kErrorNoDevice);  // a simulated CD drive has no raw side
    return false;
  }
  path_ = device.path;
  substitute_ = S_ISREG(st.st_mode);
  direct_ = false;
  int logical = 0;
  blockSize_ = !substitute_ && ioctl(fd_, BLKSSZGET, &logical) == 0 && logical > 0 ? unsigned(logical) : 0;
  size_ = substitute_ ? static_cast<uint64_t>(st.st_size) : 0;
  disk_ = substitute_ ? "" : device.name;
  diskNumber_ = substitute_ ? 0 : st.st_rdev;
  if (substitute_) faults_.Load(path_);
  open_ = true;
  position_ = 0;
  noMediumSeen_ = false;
  return true;
}

bool RawDevice::OpenVolume(const std::string& path) {
  Close();
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  std::optional<std::string> disk = S_ISBLK(st.st_mode) ? WholeDiskOf(st.st_rdev) : std::nullopt;
  std::optional<std::string> number =
      disk ? ReadFirstLine(UnderSystemRoot("sys/block/" + *disk + "/dev")) : std::nullopt;
  std::optional<uint64_t> parsed = number ? ParseDeviceNumber(*number) : std::nullopt;
  if (!parsed) {
    SetLastSystemError(kErrorNoDevice);
    return false;
  }
  path_ = path;
  disk_ = *disk;
  diskNumber_ = *parsed;
  substitute_ = false;
  open_ = true;
  return true;
}

bool RawDevice::Reopen() {
  std::optional<BlockDevice> now = ReadBlockDevice(scsi_.Device().name);
  const DeviceIdentity& was = scsi_.Device().identity;
  // The same drive whatever its medium, whose size comes with it.
  if (!now || now->identity.major != was.major || now->identity.minor != was.minor ||
      now->identity.serial != was.serial) {
    SetLastSystemError(kErrorNoDevice);
    return false;
  }
  bool ok = scsi_.Open(*now, DeviceHandle::Sharing::kReadWrite);
  fd_ = scsi_.Descriptor();
  direct_ = false;
  return ok;
}

bool RawDevice::Close() {
  bool ok = scsi_.Close();
  fd_ = -1;
  open_ = false;
  faults_.Clear();
  return ok;
}

// ---- I/O ----

bool RawDevice::Direct(std::span<const char> data) {
  bool wanted = !substitute_ && blockSize_ != 0 && data.size() % blockSize_ == 0 && position_ % blockSize_ == 0 &&
                reinterpret_cast<uintptr_t>(data.data()) % kDirectAlignment == 0;
  if (wanted == direct_) return true;
  int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, wanted ? flags | O_DIRECT : flags & ~O_DIRECT) != 0) {
    return !wanted;  // a device that takes no direct I/O is written through the cache
  }
  direct_ = wanted;
  return true;
}

bool RawDevice::CheckMedium() {
  if (substitute_) {
    noMediumSeen_ = faults_.NoMedium();
    if (noMediumSeen_) SetLastSystemError(kNoMediumError);
    return !noMediumSeen_;
  }
  if (noMediumSeen_ && !Reopen()) return false;  // the kernel looks for a new medium at an open
  uint64_t bytes = 0;
  if (ioctl(fd_, BLKGETSIZE64, &bytes) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  noMediumSeen_ = bytes == 0;  // an empty drive has no size
  if (noMediumSeen_) SetLastSystemError(kNoMediumError);
  return !noMediumSeen_;
}

bool RawDevice::Claimed() const {
  Claims& claims = TheClaims();
  std::lock_guard lock(claims.mutex);
  return diskNumber_ != 0 && claims.held.count(diskNumber_) != 0;
}

std::optional<size_t> RawDevice::Write(std::span<const char> data) {
  if (fd_ < 0) {
    SetLastSystemError(EBADF);
    return std::nullopt;
  }
  if (position_ == 0 && !CheckMedium()) return std::nullopt;
  if (!substitute_ && !Claimed()) {
    SetLastSystemError(EBUSY);  // not ours alone: a file system may still be mounted from it
    return std::nullopt;
  }
  size_t length = data.size();
  unsigned error = 0;
  if (substitute_) {
    SubstituteFaults::Taken taken = faults_.Write(position_, length, size_);
    length = taken.length;
    error = taken.error;
  }
  if (!Direct(data)) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  size_t done = 0;
  while (done < length) {
    ssize_t n = pwrite(fd_, data.data() + done, length - done, static_cast<off_t>(position_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? static_cast<unsigned>(errno) : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  position_ += done;
  if (error != 0) {
    SetLastSystemError(error);
    return std::nullopt;
  }
  return done;
}

std::optional<size_t> RawDevice::Read(std::span<char> buffer) {
  if (fd_ < 0) {
    SetLastSystemError(EBADF);
    return std::nullopt;
  }
  if (substitute_) {
    if (std::optional<unsigned> error = faults_.ReadFails(position_, position_ + buffer.size())) {
      SetLastSystemError(*error);
      return std::nullopt;
    }
  }
  if (!Direct(buffer)) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  std::optional<size_t> read = ReadFully(fd_, buffer, position_);
  if (!read) return std::nullopt;
  const size_t done = *read;
  if (substitute_) faults_.CorruptRead(position_, buffer.first(done));
  position_ += done;
  return done;
}

bool RawDevice::Rewind() {
  position_ = 0;
  return true;
}

bool RawDevice::Flush() {
  if (fd_ < 0) {
    SetLastSystemError(EBADF);
    return false;
  }
  if (substitute_) {
    if (std::optional<unsigned> error = faults_.FlushFails()) {
      SetLastSystemError(*error);
      return false;
    }
  }
  if (fsync(fd_) != 0 || (!substitute_ && ioctl(fd_, BLKFLSBUF, 0) != 0)) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

// ---- volume operations ----

bool RawDevice::Lock() {
  if (substitute_) return true;
  if (disk_.empty() || diskNumber_ == 0) {
    SetLastSystemError(kErrorNoDevice);
    return false;
  }
  Claims& claims = TheClaims();
  std::lock_guard lock(claims.mutex);
  if (TakeClaim(claims, disk_, diskNumber_)) return true;
  claims.wanted.insert(diskNumber_);
  return false;
}

bool RawDevice::Unlock() {
  if (substitute_) return true;
  Claims& claims = TheClaims();
  std::lock_guard lock(claims.mutex);
  // Also cancels a lock that is still waiting, even though the call then fails with ENOLCK.
  claims.wanted.erase(diskNumber_);
  auto it = claims.held.find(diskNumber_);
  if (it == claims.held.end()) {
    SetLastSystemError(ENOLCK);  // nothing was locked
    return false;
  }
  int rc = close(it->second);
  // The entry goes even if close failed, because Linux has released the descriptor by then and its
  // number may be reused.
  claims.held.erase(it);
  if (rc != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool RawDevice::Dismount() {
  if (substitute_) return true;
  if (disk_.empty()) {
    SetLastSystemError(kErrorNoDevice);
    return false;
  }
  bool unmounted = UnmountDisk(disk_);
  unsigned error = GetLastSystemError();
  Claims& claims = TheClaims();
  std::lock_guard lock(claims.mutex);
  if (claims.wanted.count(diskNumber_) != 0) TakeClaim(claims, disk_, diskNumber_);
  SetLastSystemError(error);
  return unmounted;
}

bool RawDevice::RereadPartitionTable() {
  if (substitute_) return true;
  Claims& claims = TheClaims();
  // Held through the ioctl, so that another thread's Unlock cannot close the borrowed descriptor
  // meanwhile.
  std::lock_guard lock(claims.mutex);
  auto it = claims.held.find(diskNumber_);
  // Through the claim: the kernel refuses it to anyone else while it is held.
  int fd = it != claims.held.end()
               ? it->second
               : open(UnderSystemRoot("dev/" + disk_).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  bool ok = ioctl(fd, BLKRRPART) == 0;
  if (!ok) SetLastErrorFromErrno();
  // Closes just a descriptor opened here; closing the borrowed one would end the claim while the
  // table still lists it.
  if (it == claims.held.end()) close(fd);
  return ok;
}

}  // namespace platform
