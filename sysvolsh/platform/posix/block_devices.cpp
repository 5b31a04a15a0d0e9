/*
 * Answers questions about block devices from small text files under /sys and from the loop
 * driver's status ioctl. A device number is turned into its /sys/dev/block folder, and the whole
 * disk, the start sector, the node name or the recorded backing path is read from there. Nothing
 * is kept between calls, so an answer describes the system at the moment of the call. The search
 * for the loop devices of a file walks /sys/block and combines the same readers, comparing device
 * and inode numbers rather than names.
 */
#include "platform/posix/block_devices.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace platform {

namespace {

// The first line of a small file of /sys, without its line end; false when it cannot be read.
bool ReadSysLine(const std::string& path, std::string* line) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<char, 4096> buffer;
  ssize_t n = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  if (n < 0) return false;
  line->assign(buffer.data(), static_cast<size_t>(n));
  // Without a newline find gives npos, which std::min cuts to the length, so erase removes nothing
  // instead of throwing.
  line->erase(std::min(line->find('\n'), line->size()));
  return true;
}

// The number must run to the end of the line: "2048" passes, "2048x" fails. An empty line is
// refused first, because strtoull would leave end on its terminator and it would pass as 0. *value
// counts only after true.
bool ReadSysNumber(const std::string& path, uint64_t* value) {
  std::string text;
  if (!ReadSysLine(path, &text) || text.empty()) return false;
  char* end = nullptr;
  *value = std::strtoull(text.c_str(), &end, 10);
  return *end == '\0';
}

bool ParseDeviceNumber(const std::string& text, uint64_t* rdev) {
  unsigned maj = 0, min = 0;
  if (std::sscanf(text.c_str(), "%u:%u", &maj, &min) != 2) return false;
  *rdev = makedev(maj, min);
  return true;
}

std::string SysBlock(uint64_t rdev) {
  return "/sys/dev/block/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
}

}  // namespace

bool WholeDiskOf(uint64_t rdev, uint64_t* disk, uint64_t* start, uint64_t* size) {
  const std::string base = SysBlock(rdev);
  if (!ReadSysNumber(base + "/size", size)) return false;
  // The size was read, so the device is known; /sys gives a start file to partitions only, and its
  // absence means that rdev is itself the whole disk.
  if (!ReadSysNumber(base + "/start", start)) {
    *start = 0;
    *disk = rdev;
    return true;
  }
  std::string parent;
  // The /sys/dev/block entry is a link to the partition's folder, which lies inside its disk's
  // folder. The kernel follows the link before the "..", so for 8:1 this reads the dev file of the
  // disk, "8:0".
  return ReadSysLine(base + "/../dev", &parent) && ParseDeviceNumber(parent, disk);
}

std::string DeviceNodeOf(uint64_t rdev) {
  std::string uevent;
  int fd = ::open((SysBlock(rdev) + "/uevent").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::array<char, 4096> buffer;
  ssize_t n = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  if (n <= 0) return "";
  uevent.assign(buffer.data(), static_cast<size_t>(n));
  size_t at = uevent.find("DEVNAME=");
  // The key must start a line; a match inside another value does not count.
  if (at == std::string::npos || (at != 0 && uevent[at - 1] != '\n')) return "";
  // 8 is the length of "DEVNAME=". If no newline follows, the count is huge and substr stops at
  // the end of the text.
  const std::string node = "/dev/" + uevent.substr(at + 8, uevent.find('\n', at) - at - 8);
  struct stat st;
  // The kernel's own node, not a link someone put in its place.
  if (::lstat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == rdev) return node;
  return "";
}

bool LoopBackingOf(int fd, LoopBacking* backing) {
  struct loop_info64 info {};
  if (::ioctl(fd, LOOP_GET_STATUS64, &info) != 0) return false;
  backing->device = info.lo_device;
  backing->inode = info.lo_inode;
  backing->offset = info.lo_offset;
  return true;
}

std::string LoopBackingPath(uint64_t disk) {
  // The driver keeps only the first 63 bytes of the name; /sys has it whole.
  std::string path;
  return ReadSysLine(SysBlock(disk) + "/loop/backing_file", &path) ? path : "";
}

std::vector<LoopDevice> LoopDevicesOf(uint64_t device, uint64_t inode) {
  std::vector<LoopDevice> found;
  std::vector<std::string> names;
  ListDirectory("/sys/block", &names);
  for (const std::string& name : names) {
    std::string recorded;
    // Only a loop device that is set up has a file.
    if (name.rfind("loop", 0) != 0 || !ReadSysLine("/sys/block/" + name + "/loop/backing_file", &recorded)) continue;
    LoopDevice loop;
    loop.node = "/dev/" + name;
    int fd = ::open(loop.node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    LoopBacking backing;
    bool same = false;
    // The driver's own numbers decide when the device can be opened, since the recorded path may
    // by now lead to another file.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && LoopBackingOf(fd, &backing)) {
      loop.opened = true;
      loop.rdev = st.st_rdev;
      loop.offset = backing.offset;
      same = backing.device == device && backing.inode == inode;
    } else {
      // Without the right to open it, the path it recorded is all there is to go by.
      std::string number;
      same = ::stat(recorded.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode &&
             ReadSysLine("/sys/block/" + name + "/dev", &number) && ParseDeviceNumber(number, &loop.rdev) &&
             ReadSysNumber("/sys/block/" + name + "/loop/offset", &loop.offset);
    }
    if (fd >= 0) ::close(fd);
    if (same) found.push_back(loop);
  }
  return found;
}

}  // namespace platform
