// Names, paths and the shell's current directory on the partition.
#pragma once

#include <cstdint>
#include <string>

// The fixed root directory area, which lies outside the cluster area.
constexpr uint16_t ROOT_DIR_CLUSTER = 0xFFFF;

struct CurrentDirectoryState {
  std::string path = "\\";             // lower case, leading backslash; "\" is the root
  uint16_t cluster = ROOT_DIR_CLUSTER;  // first cluster of that directory
};
extern CurrentDirectoryState CurrentDirectory;
