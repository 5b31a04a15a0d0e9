/*
 * Lists the fd entries of sys/block whose device/cmos line is one of three accepted values, sorted
 * by name.
 */
#include "platform/floppy.h"

#include "platform/mounts.h"

#include <algorithm>
#include <dirent.h>

namespace platform {

std::vector<std::string> ListFloppyDrives() {
  std::vector<std::string> drives;
  std::string block = UnderSystemRoot("sys/block");
  DIR* dir = opendir(block.c_str());
  if (dir == nullptr) return drives;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() < 3 || name.compare(0, 2, "fd") != 0) continue;
    std::optional<std::string> cmos = ReadFirstLine(block + "/" + name + "/device/cmos");
    if (cmos && (*cmos == "4" || *cmos == "5" || *cmos == "6")) drives.push_back(name);
  }
  closedir(dir);
  // readdir gives no fixed order. The sort compares text, so "fd10" comes before "fd2".
  std::sort(drives.begin(), drives.end());
  return drives;
}

}  // namespace platform
