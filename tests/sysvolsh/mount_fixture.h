// Mounting a fixture disk image inside the test process, for unit tests of the engine and
// the commands. Each mount starts the shell's global state afresh.
#pragma once

#include <cstdlib>
#include <string>

#include "disk/program_entry.h"
#include "disk/sector_io.h"
#include "shell/dispatcher.h"
#include "shell/environment.h"
#include "support/disk_image.h"

namespace fixture {

// Saves the image to path, names it as the drive and mounts it; the mount's exit code.
inline int MountImage(const DiskImage& image, const std::string& path, MountRequest request = {-1, 0xDE, false}) {
  ResetSectorLayer();
  EnvFreeLocalEnvironment();
  EnvInitLocalEnvironment(nullptr);
  ErrorLevel = 0;
  image.Save(path);
  setenv("SYSVOLSH_DEVICE", path.c_str(), 1);
  return MountPartition(request, true);
}

}  // namespace fixture
