// What the system does with a disk: whether the running system holds it,
// the volume a removable disk's drive letter names, and the file system on
// a volume. Linux reads everything under the system root (devices.h), so
// tests describe a disk's use with a small tree: sys/block/<disk>/dev
// ("8:16"), sys/block/<disk>/<partition>/{dev,partition}, .../holders/,
// proc/self/mountinfo and proc/swaps (sysfs.h). Windows asks the system,
// except on a substitute root, whose tree is read as on Linux.
#pragma once

#include "platform/sysfs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// True for a disk that must never be offered as a target. Linux: a file
// system of it (the disk or a partition) is mounted at "/" or at a folder
// that holds the working directory (the package folder), a partition is swap
// space, or another device (md, dm, LVM) is built on it. Windows: it holds
// the volume of the Windows folder (the boot volume) or of the working
// directory (a subst drive followed to its own drive), as the volumes'
// disk extents say; when the Windows folder's disk cannot be told, every disk
// counts as held. disk is a listed drive's name (block_devices.h).
bool DiskHeldBySystem(const std::string& disk);

// The volume Windows gives a removable disk's drive letter: "\\.\X:" for the
// first letter of a removable volume on that disk (the Windows unit, as
// FindVolumeOfDisk of the copy flows does it); on Linux the node of its first
// partition ("<root>/dev/sdb1"), or of the disk itself when it has no
// partition table. Nothing for a disk that is not removable or is a
// substitute (an image file).
std::optional<std::string> FindRemovableVolume(const std::string& disk);

// The part of a volume's path that a drive list shows in parentheses: the
// letter "X:" of "\\.\X:" (Windows), the kernel name "sdb1" (Linux).
std::string VolumeShownName(const std::string& volume);

struct VolumeInfo {
  std::string fileSystem;  // as Windows names it: "FAT", "FAT32", "NTFS", "exFAT", else the kernel's name
  std::string label;       // "" when the volume has none
};

// The file system and label on a volume (Windows: GetVolumeInformation of
// the volume's root, "\\.\X:\"; Linux: a partition node or an image file);
// nothing, with the last error set, when no file system is recognised.
std::optional<VolumeInfo> ReadVolumeInfo(const std::string& path);

#ifndef _WIN32
// Reads an open descriptor to its end.
std::optional<std::string> ReadAll(int fd);

// A device number written "major:minor" as sysfs writes it.
std::optional<uint64_t> ParseDeviceNumber(const std::string& text);

// Unmounts every file system mounted from the disk, the newest first,
// without following a link at the mount point. False, with the last error of
// the first that stayed mounted, when any did.
bool UnmountDisk(const std::string& disk);

// The kernel name of the whole disk that holds block device number rdev
// (the disk itself or a partition of it); nothing when sysfs does not say.
std::optional<std::string> WholeDiskOf(uint64_t rdev);
#endif

}  // namespace platform
