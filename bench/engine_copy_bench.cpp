// Times the engine copying one local file into a mounted FAT16 partition and back out.
// Usage: engine_copy_bench IMAGE LOCAL_FILE ROUNDS
// IMAGE is a disk image whose MBR has a partition of type 0xDE. Each round copies the file
// in as \ENGINE.BIN, copies it out again, checks the bytes and deletes the partition file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disk/program_entry.h"
#include "disk/sector_io.h"
#include "fat/file_transfer.h"
#include "shell/console.h"
#include "shell/environment.h"

namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double Milliseconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s IMAGE LOCAL_FILE ROUNDS\n", argv[0]);
    return 2;
  }
  const std::string image = argv[1], source = argv[2], copy = std::string(argv[2]) + ".out";
  const int rounds = std::max(1, std::atoi(argv[3]));
  SetLogPath("NUL");
  EnvInitLocalEnvironment(nullptr);
  setenv("SYSVOLSH_DEVICE", image.c_str(), 1);
  if (int code = MountPartition({-1, 0xDE, false}, true); code != 0) {
    std::fprintf(stderr, "mount failed: %d\n", code);
    return 1;
  }
  const std::string expected = Contents(source);
  std::vector<double> in_ms, out_ms;
  for (int r = 0; r < rounds; ++r) {
    std::string message;
    auto start = std::chrono::steady_clock::now();
    int code = CopyLocalFileToFAT16(source, "\\ENGINE.BIN", message);
    in_ms.push_back(Milliseconds(start));
    if (code != 0) {
      std::fprintf(stderr, "copy in: %d %s\n", code, message.c_str());
      return 1;
    }
    start = std::chrono::steady_clock::now();
    code = _CopyFileFromFAT16ToLocalHD("\\ENGINE.BIN", copy, message);
    out_ms.push_back(Milliseconds(start));
    if (code != 0 || Contents(copy) != expected) {
      std::fprintf(stderr, "copy out: %d %s\n", code, message.c_str());
      return 1;
    }
    if (DeleteFAT16File(message, "\\ENGINE.BIN") != 0) {
      std::fprintf(stderr, "delete: %s\n", message.c_str());
      return 1;
    }
  }
  std::remove(copy.c_str());
  const double mib = static_cast<double>(expected.size()) / (1024.0 * 1024.0);
  auto report = [mib](const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double median = ms[ms.size() / 2];
    std::printf("engine %-8s median %8.1f ms  best %8.1f ms  %7.1f MiB/s\n", what, median, ms.front(), mib / (median / 1000.0));
  };
  report("copy in", in_ms);
  report("copy out", out_ms);
  CloseHardDrive(HardDrive);
  return 0;
}
