// The diskette drives that take 1.44 MB diskettes. Linux: the floppy
// driver's, read under the system root: in a test root, sys/block/fd0/dev
// ("2:0") and sys/block/fd0/device/cmos ("4") with an image file dev/fd0 in
// place of the drive (sysfs.h). Windows: the removable drive letters whose
// IOCTL_DISK_GET_MEDIA_TYPES lists F3_1Pt44_512, named "A:"; on a substitute
// root, the tree's as on Linux.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The names ("fd0", "A:") of the drives, in name order; Linux takes those
// whose CMOS drive type (sys/block/fdN/device/cmos) is 4 (3.5-inch 1.44 MB),
// 5 or 6 (3.5-inch 2.88 MB, which read and write 1.44 MB media too).
std::vector<std::string> ListFloppyDrives();

}  // namespace platform
