/*
 * Answers questions about Linux block devices from sysfs, the mount table and blkid, and unmounts
 * a disk's file systems. Disks go by kernel names such as "sdb", which UnderSystemRoot turns into
 * sysfs and node paths, while the blkid probe opens the path it is given. ReadAll, UnmountDisk and
 * ReadVolumeInfo leave a last error when they fail; the other lookups set none themselves when
 * they return nothing.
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
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

std::string BlockFolder(const std::string& disk) { return UnderSystemRoot("sys/block/" + disk); }

// Windows' names for the file systems it mounts.
std::string WindowsName(const std::string& type, const std::string& version) {
  // Versions such as FAT12 and FAT16, and a missing version, all become "FAT".
  if (type == "vfat") return version == "FAT32" ? "FAT32" : "FAT";
  if (type == "ntfs") return "NTFS";
  if (type == "exfat") return "exFAT";
  return type;
}

}  // namespace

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

std::optional<uint64_t> ParseDeviceNumber(const std::string& text) {
  unsigned maj = 0, min = 0;
  char end = 0;
  // The %c catches trailing text: "8:16" fills two fields and passes, "8:16x" fills three and "8"
  // one, and both are refused.
  if (std::sscanf(text.c_str(), "%u:%u%c", &maj, &min, &end) != 2) return std::nullopt;
  return makedev(maj, min);
}

bool DiskHeldBySystem(const std::string& disk) {
  return SysfsDiskHeld(disk, GetWorkingDirectory(PATH_MAX).value_or("/"));
}

// Without a slash, npos + 1 wraps to 0 and the whole name is returned.
std::string VolumeShownName(const std::string& volume) { return volume.substr(volume.rfind('/') + 1); }

bool UnmountDisk(const std::string& disk) {
  std::vector<std::string> numbers = DiskDeviceNumbers(disk);
  std::vector<MountEntry> mounts = ReadMountTable();
  bool all = true;
  unsigned firstError = 0;
  // A later mount can lie inside an earlier one, which stays busy until the inner one is gone.
  for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
    if (std::find(numbers.begin(), numbers.end(), it->device) == numbers.end()) continue;
    if (umount2(it->point.c_str(), UMOUNT_NOFOLLOW) != 0) {
      // Only the first failure finds all still true, so later ones do not replace its error; the
      // loop goes on regardless.
      if (all) firstError = static_cast<unsigned>(errno);
      all = false;
    }
  }
  if (!all) SetLastSystemError(firstError);
  return all;
}

std::optional<std::string> FindRemovableVolume(const std::string& disk) {
  struct stat st;
  if (ReadFirstLine(BlockFolder(disk) + "/removable") != "1") return std::nullopt;
  if (lstat(UnderSystemRoot("dev/" + disk).c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  std::vector<std::string> parts = DiskPartitions(disk);
  if (parts.empty()) return UnderSystemRoot("dev/" + disk);  // a file system on the whole disk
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
  // For 8:17 the link may resolve to ".../block/sdb/sdb1", whose "partition" entry marks it as a
  // partition; cutting the last name leaves "sdb".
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
  // Zero means exactly one match; no match, conflicting signatures and read errors all end in
  // EINVAL below.
  if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "TYPE", &type, nullptr) == 0) {
    const char* label = nullptr;
    const char* version = nullptr;
    blkid_probe_lookup_value(probe, "LABEL", &label, nullptr);
    blkid_probe_lookup_value(probe, "VERSION", &version, nullptr);
    // The looked-up strings belong to the probe, so they are copied before it is freed.
    info = VolumeInfo{WindowsName(type, version ? version : ""), label ? label : ""};
  } else {
    SetLastSystemError(EINVAL);  // nothing the system can mount
  }
  blkid_free_probe(probe);
  return info;
}

}  // namespace platform
