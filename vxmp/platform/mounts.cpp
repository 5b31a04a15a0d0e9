/*
 * Answers questions about block devices from the sysfs, procfs and dev trees under the system
 * root, unmounts disks, and reads a volume's file system type and label through libblkid. Disks
 * and mounts are tied together by their "major:minor" text: DiskDeviceNumbers collects the numbers
 * of a disk and its partitions, and DiskHeldBySystem and UnmountDisk look for them in the mount
 * table. Both read that table afresh on each call, so an answer holds only for the moment it was
 * given.
 */
#include "platform/mounts.h"

#include "platform/devices.h"
#include "platform/system.h"

#include <algorithm>
#include <array>
#include <blkid/blkid.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

struct Mount {
  // The same form as the dev files in sysfs, so the two compare as plain strings.
  std::string device;  // "major:minor"
  std::string point;
};

// mountinfo writes blanks, tabs, line feeds and backslashes of a path as
// three-digit octal escapes.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // "/mnt/my\040disk" becomes "/mnt/my disk", as octal 040 is 32, the blank. A backslash without
    // three octal digits behind it is kept as it stands.
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string digits = text.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::vector<Mount> ReadMounts() {
  std::vector<Mount> mounts;
  std::istringstream in(ReadTextFile(UnderSystemRoot("proc/self/mountinfo")).value_or(""));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    // The mount point is the fifth field. Unescaping must wait until after the split, or a blank
    // in a path would cut it in two.
    if (fields >> id >> parent >> device >> root >> point) mounts.push_back({device, Unescape(point)});
  }
  return mounts;
}

bool HasEntries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool any = false;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") any = true;
  }
  closedir(dir);
  return any;
}

// True when folder is path or one of the folders above it.
bool Holds(const std::string& folder, const std::string& path) {
  if (folder == "/") return true;
  // The next character must end the folder's name: "/mnt/a" holds "/mnt/a/b" but not "/mnt/ab".
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string BlockFolder(const std::string& disk) {
  return UnderSystemRoot("sys/block/" + disk);
}

bool IsSwap(const std::string& name) {
  std::istringstream in(ReadTextFile(UnderSystemRoot("proc/swaps")).value_or(""));
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::string path = line.substr(0, line.find_first_of(" \t"));
    // Only the last path component is compared, so "/dev/sda2" in the table matches the name sda2.
    if (path.substr(path.rfind('/') + 1) == name) return true;
  }
  return false;
}

// Windows' names for the file systems it mounts.
std::string WindowsName(const std::string& type, const std::string& version) {
  // blkid reports one type for the whole FAT family; a version other than FAT32, or none, gives
  // plain "FAT".
  if (type == "vfat") return version == "FAT32" ? "FAT32" : "FAT";
  if (type == "ntfs") return "NTFS";
  if (type == "exfat") return "exFAT";
  return type;
}

}  // namespace

// Reads until end of file without asking for the size, since procfs and sysfs do not report a
// usable one. A read error discards what was already read.
std::optional<std::string> ReadAll(int fd) {
  std::string text;
  std::array<char, 4096> buffer;
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastErrorFromErrno();
      return std::nullopt;
    }
    if (n == 0) return text;
    text.append(buffer.data(), static_cast<size_t>(n));
  }
}

std::optional<std::string> ReadTextFile(const std::string& path) {
  // O_NOFOLLOW refuses a link only as the last component; links higher up, such as proc/self, are
  // still followed.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  std::optional<std::string> text = ReadAll(fd);
  close(fd);
  return text;
}

std::optional<std::string> ReadFirstLine(const std::string& path) {
  std::optional<std::string> text = ReadTextFile(path);
  // An empty file gives nothing, while a file whose first line is blank gives an empty string.
  if (!text || text->empty()) return std::nullopt;
  std::string line = text->substr(0, text->find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::optional<uint64_t> ParseDeviceNumber(const std::string& text) {
  unsigned maj = 0, min = 0;
  char end = 0;
  // The %c catches trailing text: "8:1" converts two items and passes, "8:1x" converts three and
  // is refused.
  if (std::sscanf(text.c_str(), "%u:%u%c", &maj, &min, &end) != 2) return std::nullopt;
  return makedev(maj, min);
}

std::string UnderSystemRoot(const std::string& relative) {
  std::string root = SystemRoot();
  // back() needs a non-empty string, so SystemRoot must return at least one character.
  if (root.back() != '/') root += '/';
  return root + relative;
}

std::vector<std::string> DiskPartitions(const std::string& disk) {
  std::vector<std::pair<long, std::string>> found;
  DIR* dir = opendir(BlockFolder(disk).c_str());
  if (dir == nullptr) return {};
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.compare(0, disk.size(), disk) != 0 || name == disk) continue;
    // Only a partition's folder has a "partition" file, which tells it from other entries that
    // start with the disk's name.
    std::optional<std::string> number = ReadFirstLine(BlockFolder(disk) + "/" + name + "/partition");
    if (number) found.push_back({std::atol(number->c_str()), name});
  }
  closedir(dir);
  // Sorted by number and not by name, so sda2 comes before sda10.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [number, name] : found) names.push_back(name);
  return names;
}

std::vector<std::string> DiskDeviceNumbers(const std::string& disk) {
  std::vector<std::string> numbers;
  if (std::optional<std::string> own = ReadFirstLine(BlockFolder(disk) + "/dev")) numbers.push_back(*own);
  for (const std::string& part : DiskPartitions(disk)) {
    if (std::optional<std::string> n = ReadFirstLine(BlockFolder(disk) + "/" + part + "/dev")) numbers.push_back(*n);
  }
  return numbers;
}

// A disk is held when it or a partition has a holder (such as device mapper or RAID), serves as
// swap, or is mounted at or above the working directory. A mount elsewhere does not count, as
// UnmountDisk can try to release it.
bool DiskHeldBySystem(const std::string& disk) {
  std::vector<std::string> names = DiskPartitions(disk);
  names.push_back(disk);
  for (const std::string& name : names) {
    std::string folder = name == disk ? BlockFolder(disk) : BlockFolder(disk) + "/" + name;
    if (HasEntries(folder + "/holders") || IsSwap(name)) return true;
  }
  std::vector<std::string> numbers = DiskDeviceNumbers(disk);
  // If the working directory cannot be read, "/" stands in for it, and then only a mount at "/"
  // counts.
  std::string here = GetWorkingDirectory(PATH_MAX).value_or("/");
  for (const Mount& mount : ReadMounts()) {
    if (std::find(numbers.begin(), numbers.end(), mount.device) == numbers.end()) continue;
    if (Holds(mount.point, here)) return true;  // "/" holds everything
  }
  return false;
}

bool UnmountDisk(const std::string& disk) {
  std::vector<std::string> numbers = DiskDeviceNumbers(disk);
  std::vector<Mount> mounts = ReadMounts();
  bool all = true;
  unsigned firstError = 0;
  // Goes from the newest mount back: one at /mnt/a/b must go before the one at /mnt/a, which is
  // busy until then.
  for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
    if (std::find(numbers.begin(), numbers.end(), it->device) == numbers.end()) continue;
    if (umount2(it->point.c_str(), UMOUNT_NOFOLLOW) != 0) {
      // The first error is saved and the remaining mounts are still tried; later calls may
      // overwrite errno. A disk with no mounts gives true.
      if (all) firstError = static_cast<unsigned>(errno);
      all = false;
    }
  }
  if (!all) SetLastSystemError(firstError);
  return all;
}

std::optional<std::string> FindRemovableVolume(const std::string& disk) {
  struct stat st;
  // A missing or empty file compares unequal to "1" too, so it ends here as not removable.
  if (ReadFirstLine(BlockFolder(disk) + "/removable") != "1") return std::nullopt;
  if (lstat(UnderSystemRoot("dev/" + disk).c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  std::vector<std::string> parts = DiskPartitions(disk);
  if (parts.empty()) return UnderSystemRoot("dev/" + disk);  // a file system on the whole disk
  // Takes the lowest-numbered partition that has a block device node; lstat turns down a link in
  // its place.
  for (const std::string& part : parts) {
    std::string node = UnderSystemRoot("dev/" + part);
    if (lstat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return node;
  }
  return std::nullopt;
}

std::optional<std::string> WholeDiskOf(uint64_t rdev) {
  std::string link =
      UnderSystemRoot("sys/dev/block/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev)));
  char* resolved = realpath(link.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string path = resolved;
  std::free(resolved);
  struct stat st;
  // A partition's folder lies inside its disk's: a path ending in block/sda/sda1 has a "partition"
  // file and is cut to block/sda, which gives sda. A whole disk has no such file and keeps its
  // path.
  if (stat((path + "/partition").c_str(), &st) == 0) path = path.substr(0, path.rfind('/'));
  return path.substr(path.rfind('/') + 1);
}

std::optional<VolumeInfo> ReadVolumeInfo(const std::string& path) {
  blkid_probe probe = blkid_new_probe_from_filename(path.c_str());
  if (probe == nullptr) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_VERSION);
  std::optional<VolumeInfo> info;
  const char* type = nullptr;
  // safeprobe returns 0 only for one clear result; nothing found, conflicting signatures and read
  // errors end in EINVAL below.
  if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "TYPE", &type, nullptr) == 0) {
    const char* label = nullptr;
    const char* version = nullptr;
    blkid_probe_lookup_value(probe, "LABEL", &label, nullptr);
    blkid_probe_lookup_value(probe, "VERSION", &version, nullptr);
    info = VolumeInfo{WindowsName(type, version ? version : ""), label ? label : ""};
  } else {
    SetLastSystemError(EINVAL);  // nothing the system can mount
  }
  blkid_free_probe(probe);
  return info;
}

}  // namespace platform
