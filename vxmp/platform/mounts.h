// What the system does with a disk: its device numbers and partitions in
// sysfs, the file systems mounted from it, whether the running system holds
// it, and the file system on a volume. Everything is read under the system
// root (devices.h), so tests describe a disk's use with a small tree:
// sys/block/<disk>/dev ("8:16"), sys/block/<disk>/<partition>/{dev,partition},
// .../holders/, proc/self/mountinfo and proc/swaps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The whole text of a file, never opened through a link at its last
// component; nothing when it cannot be read. ReadAll reads an open one to
// its end.
std::optional<std::string> ReadTextFile(const std::string& path);
std::optional<std::string> ReadAll(int fd);

// The first line of a (sysfs) text file without its line end, as
// ReadTextFile reads it.
std::optional<std::string> ReadFirstLine(const std::string& path);

// A device number written "major:minor" as sysfs writes it.
std::optional<uint64_t> ParseDeviceNumber(const std::string& text);

// <SystemRoot>/<relative>, relative without a leading "/".
std::string UnderSystemRoot(const std::string& relative);

// The partitions of a whole disk (kernel names, "sdb1"), in partition-number
// order.
std::vector<std::string> DiskPartitions(const std::string& disk);

// The device numbers ("major:minor") of a whole disk and its partitions.
std::vector<std::string> DiskDeviceNumbers(const std::string& disk);

// True for a disk that must never be offered as a target: a file system of it
// (the disk or a partition) is mounted at "/" or at a folder that holds the
// working directory (the package folder), a partition is swap space, or
// another device (md, dm, LVM) is built on it.
bool DiskHeldBySystem(const std::string& disk);

// Unmounts every file system mounted from the disk, the newest first,
// without following a link at the mount point. False, with the last error of
// the first that stayed mounted, when any did.
bool UnmountDisk(const std::string& disk);

// The volume Windows would give a removable disk's drive letter: the node of
// its first partition ("<root>/dev/sdb1"), or of the disk itself when it has
// no partition table; nothing for a disk that is not removable or is a
// substitute (an image file).
std::optional<std::string> FindRemovableVolume(const std::string& disk);

// The kernel name of the whole disk that holds block device number rdev
// (the disk itself or a partition of it); nothing when sysfs does not say.
std::optional<std::string> WholeDiskOf(uint64_t rdev);

struct VolumeInfo {
  std::string fileSystem;  // as Windows names it: "FAT", "FAT32", "NTFS", "exFAT", else the kernel's name
  std::string label;       // "" when the volume has none
};

// The file system and label on a volume (a partition node or an image file);
// nothing, with the last error set, when no file system is recognised.
std::optional<VolumeInfo> ReadVolumeInfo(const std::string& path);

}  // namespace platform
