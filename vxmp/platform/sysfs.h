// The drives a sysfs tree describes, read below the system root
// (devices.h): the Linux layer's view of the system's drives, and on every
// system the view of a substitute root's simulated drives (block_devices.h,
// simulated_drive.h), so that tests lay out the same tree for both builds.
// Links are followed inside the tree's sys folder only, as sysfs is made of
// them; nothing else is read through a link.
#pragma once

#include "platform/block_devices.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// <SystemRoot>/<relative>, relative without a leading "/".
std::string UnderSystemRoot(const std::string& relative);
// True while $VXMP_SYSROOT names a substitute root (tests).
bool IsSubstituteRoot();

// The whole text of a file, never opened through a link at its last
// component; nothing when it cannot be read.
std::optional<std::string> ReadTextFile(const std::string& path);
// Its first line without the line end, trailing blanks and CR removed.
std::optional<std::string> ReadFirstLine(const std::string& path);

// The entries of the tree's sys/block: whole disks numbered in name order
// without the names IsExcludedDiskName leaves out, CD drives (sr*) in name
// order, one entry by its kernel name. See block_devices.h.
std::vector<BlockDevice> SysfsWholeDisks();
std::vector<BlockDevice> SysfsCdDrives();
std::optional<BlockDevice> SysfsBlockDevice(std::string_view name);
// The floppy driver's drives that take 1.44 MB diskettes (floppy.h).
std::vector<std::string> SysfsFloppyDrives();

// The partitions of a whole disk (kernel names, "sdb1"), in partition-number
// order; the device numbers ("major:minor") of the disk and its partitions.
std::vector<std::string> DiskPartitions(const std::string& disk);
std::vector<std::string> DiskDeviceNumbers(const std::string& disk);

// The file systems proc/self/mountinfo names: device number ("major:minor")
// and mount point, in the table's order.
struct MountEntry {
  std::string device;
  std::string point;
};
std::vector<MountEntry> ReadMountTable();

// The test of DiskHeldBySystem (mounts.h) on the tree's own tables
// (proc/self/mountinfo, proc/swaps, the holders folders), the working
// directory written as the tree's system writes paths.
bool SysfsDiskHeld(const std::string& disk, const std::string& workingDirectory);

// The SCSI side of a listed simulated drive (simulated_drive.h): a CD writer
// always has one, a disk only with its description. Nothing for a disk
// without one; false, with the last error set, when it has one that does not
// load.
bool OpenSimulatedSide(const BlockDevice& device, std::unique_ptr<ScsiTarget>& target);

}  // namespace platform
