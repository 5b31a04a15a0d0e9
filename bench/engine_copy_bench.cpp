// Times the engine in-process, without the shell's start-up and mount, for profiling.
// Usage: engine_copy_bench IMAGE one LOCAL_FILE ROUNDS
//        engine_copy_bench IMAGE many LOCAL_FILE... ROUNDS
// IMAGE is a disk image whose MBR has a partition of type 0xDE. "one" copies the file in as
// \ENGINE.BIN, out again, checks the bytes and deletes the partition file, each round.
// "many" copies every file into the root directory, then deletes them, each round.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/environment.h"
#include "disk/sector_io.h"
#include "fat/file_transfer.h"
#include "fat/mount.h"
#include "fat/partition.h"

namespace {

// A file that cannot be opened gives an empty string here, not an error.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The steady clock never goes back, so setting the system time during a run cannot bend a sample.
double Milliseconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

// Takes its own copy of the samples because it sorts them. There must be at least one. With an
// even count the median is the upper of the middle two: of 4 samples, the third fastest. A size of
// 0 leaves the rate out; 8 MiB at a median of 40 ms prints 200.0 MiB/s.
void Report(const char* what, std::vector<double> ms, double mib) {
  std::sort(ms.begin(), ms.end());
  double median = ms[ms.size() / 2];
  std::printf("engine %-9s median %8.2f ms  best %8.2f ms", what, median, ms.front());
  if (mib > 0) std::printf("  %7.1f MiB/s", mib / (median / 1000.0));
  std::printf("\n");
}

// Without a slash the search gives npos, and npos + 1 wraps to 0, so the whole path is kept.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

int CopyOneFile(Partition& part, const std::string& source, int rounds) {
  const std::string copy = source + ".out";
  const std::string expected = Contents(source);
  std::vector<double> in_ms, out_ms;
  for (int r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    Failure failed = CopyLocalFileToFAT16(part, source, "\\ENGINE.BIN");
    // The sample is taken before the result is looked at, which keeps checks and messages out of
    // the time.
    in_ms.push_back(Milliseconds(start));
    if (failed) {
      std::fprintf(stderr, "copy in: %d %s\n", failed.code, failed.message.c_str());
      return 1;
    }
    start = std::chrono::steady_clock::now();
    failed = CopyFileFromFAT16ToLocalHD(part, "\\ENGINE.BIN", copy);
    out_ms.push_back(Milliseconds(start));
    // Reading the copy back and comparing it falls after the clock was read, so it does not count
    // as copy time.
    if (failed || Contents(copy) != expected) {
      std::fprintf(stderr, "copy out: %d %s\n", failed.code, failed.message.c_str());
      return 1;
    }
    // Untimed; it frees the name, so the next round again copies in a new file.
    if (Failure deleted = DeleteFAT16File(part, "\\ENGINE.BIN")) {
      std::fprintf(stderr, "delete: %s\n", deleted.message.c_str());
      return 1;
    }
  }
  // Reached only when every round passed: a failing round returns earlier and leaves the local
  // copy in place.
  std::remove(copy.c_str());
  const double mib = static_cast<double>(expected.size()) / (1024.0 * 1024.0);
  Report("copy in", in_ms, mib);
  Report("copy out", out_ms, mib);
  return 0;
}

// One sample covers a whole round of copies, not one file. The folder part of each source is
// dropped, so the last path components must differ: a/X.TXT and b/X.TXT would both become \X.TXT.
int CopyManyFiles(Partition& part, const std::vector<std::string>& sources, int rounds) {
  std::vector<double> in_ms;
  for (int r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    for (const std::string& source : sources) {
      if (Failure failed = CopyLocalFileToFAT16(part, source, "\\" + BaseName(source))) {
        std::fprintf(stderr, "copy in %s: %d %s\n", source.c_str(), failed.code, failed.message.c_str());
        return 1;
      }
    }
    in_ms.push_back(Milliseconds(start));
    for (const std::string& source : sources) {
      if (Failure deleted = DeleteFAT16File(part, "\\" + BaseName(source))) {
        std::fprintf(stderr, "delete: %s\n", deleted.message.c_str());
        return 1;
      }
    }
  }
  Report("many in", in_ms, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (std::strcmp(argv[2], "one") != 0 && std::strcmp(argv[2], "many") != 0)) {
    std::fprintf(stderr, "usage: %s IMAGE one|many LOCAL_FILE... ROUNDS\n", argv[0]);
    return 2;
  }
  // atoi gives 0 for text that is no number; raising it to 1 ensures the reports have a sample.
  const int rounds = std::max(1, std::atoi(argv[argc - 1]));
  Console console;
  console.SetLogPath("NUL");
  LocalEnvironment environment;
  std::unique_ptr<Drive> drive = OpenHardDriveForReadWrite(console, argv[1]);
  if (!drive) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  // Locals are destroyed in reverse order: the partition goes before its drive, and the drive
  // before the console.
  Partition part(*drive);
  if (int code = MountPartition(part, {-1, 0xDE, false}, true, environment); code != 0) {
    std::fprintf(stderr, "mount failed: %d\n", code);
    return 1;
  }
  // ROUNDS is the last argument, so the list stops before it: with argc 6 the files are argv[3]
  // and argv[4]. "one" takes argv[3] alone.
  return std::strcmp(argv[2], "one") == 0 ? CopyOneFile(part, argv[3], rounds)
                                          : CopyManyFiles(part, std::vector<std::string>(argv + 3, argv + argc - 1), rounds);
}
