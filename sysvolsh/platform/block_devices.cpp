#include "platform/block_devices.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/platform.h"

namespace platform {

namespace {

bool ReadNumber(const std::string& path, uint64_t* value) {
  std::ifstream in(path);
  return static_cast<bool>(in >> *value);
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
  if (!ReadNumber(base + "/size", size)) return false;
  if (!ReadNumber(base + "/start", start)) {
    *start = 0;
    *disk = rdev;
    return true;
  }
  std::string parent;
  return ReadFirstLine(base + "/../dev", &parent) && ParseDeviceNumber(parent, disk);
}

std::string DeviceNodeOf(uint64_t rdev) {
  std::ifstream in(SysBlock(rdev) + "/uevent");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("DEVNAME=", 0) != 0) continue;
    const std::string node = "/dev/" + line.substr(8);
    struct stat st;
    // The kernel's own node, not a link someone put in its place.
    if (::lstat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == rdev) return node;
    return "";
  }
  return "";
}

bool LoopBackingOf(int fd, LoopBacking* backing) {
  struct loop_info64 info {};
  if (::ioctl(fd, LOOP_GET_STATUS64, &info) != 0) return false;
  backing->device = info.lo_device;
  backing->inode = info.lo_inode;
  backing->offset = info.lo_offset;
  // The driver keeps only the first 63 bytes of the name; /sys has it whole.
  struct stat st;
  std::string path;
  if (::fstat(fd, &st) == 0) {
    uint64_t disk = 0, start = 0, size = 0;
    if (WholeDiskOf(st.st_rdev, &disk, &start, &size)) ReadFirstLine(SysBlock(disk) + "/loop/backing_file", &path);
  }
  backing->path = path;
  return true;
}

std::vector<LoopDevice> LoopDevicesOf(uint64_t device, uint64_t inode) {
  std::vector<LoopDevice> found;
  std::vector<std::string> names;
  ListDirectory("/sys/block", &names);
  for (const std::string& name : names) {
    const std::string base = "/sys/block/" + name;
    std::string recorded, number;
    if (name.rfind("loop", 0) != 0 || !ReadFirstLine(base + "/loop/backing_file", &recorded)) continue;
    LoopDevice loop;
    if (!ReadFirstLine(base + "/dev", &number) || !ParseDeviceNumber(number, &loop.rdev)) continue;
    loop.node = DeviceNodeOf(loop.rdev);
    int fd = loop.node.empty() ? -1 : ::open(loop.node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    LoopBacking backing;
    bool same = false;
    if (fd >= 0 && LoopBackingOf(fd, &backing)) {
      loop.opened = true;
      loop.offset = backing.offset;
      same = backing.device == device && backing.inode == inode;
    } else {
      // Without the right to open it, the path it recorded is all there is to go by.
      struct stat st;
      same = ::stat(recorded.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode &&
             ReadNumber(base + "/loop/offset", &loop.offset);
    }
    if (fd >= 0) ::close(fd);
    if (same) found.push_back(loop);
  }
  return found;
}

}  // namespace platform
