// The floppy driver's diskette drives, read under the system root: in a test
// root, sys/block/fd0/dev ("2:0") and sys/block/fd0/device/cmos ("4") with an
// image file dev/fd0 in place of the drive.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The kernel names ("fd0") of the drives whose CMOS drive type (sys/block/fdN/device/cmos) takes 1.44 MB
// diskettes: 4 (3.5-inch 1.44 MB), 5 and 6 (3.5-inch 2.88 MB, which read and
// write 1.44 MB media too); in name order.
std::vector<std::string> ListFloppyDrives();

}  // namespace platform
