// A log named NUL costs nothing: a listing of hundreds of entries opens no log at all, and
// makes no more opens than a listing of a few, while a real log is opened for its texts
// (appended and closed each time, so that a crash keeps it).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/disk_image.h"
#include "support/paths.h"
#include "support/requirements.h"
#include "support/tools.h"

namespace fixture {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFirstSector = 63;

class NullLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = WhyStraceCannotTrace();
    SKIP_UNLESS(why.empty(), kSystemTestsRequired, why);
    fs::create_directories(dir_.File("run"));
  }

  // The opens of one DIR of a root holding `files` files, with the log named `log`; the
  // lines of strace's record that name `named` go to *naming. The search for loop devices
  // of the image is left out: it opens as many as the machine has set up at that moment.
  unsigned OpensOfDir(int files, const std::string& log, const std::string& named, unsigned* naming) {
    Fat16Volume v;
    for (int i = 0; i < files; ++i) v.AddFile("\\F" + std::to_string(i) + ".TXT", "x");
    DiskImage::WithVolume(v, 2, 0xDE, kFirstSector).Save(dir_.File("disk.img"));
    const std::string trace = dir_.File("trace.txt");
    ProcessOptions o;
    o.argv = {"strace", "-f", "-qq", "-o", trace, "-e", "trace=open,openat,openat2,creat",
              kSysvolshBinary, "/TDE", "DIR"};
    // A sanitizer build's leak check cannot work under a tracer.
    o.env = {"SYSVOLSH_DEVICE=" + dir_.File("disk.img"), "LOGALL=" + log, "XDG_RUNTIME_DIR=" + dir_.File("run"),
             "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"};
    o.cwd = dir_.path();
    ProcessResult r = RunProcess(o);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("f" + std::to_string(files - 1) + ".txt"), std::string::npos) << r.out;
    std::istringstream lines(ReadFile(trace));
    unsigned opens = 0;
    *naming = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("\"/sys/block/") != std::string::npos || line.find("\"/dev/loop") != std::string::npos) continue;
      ++opens;
      if (line.find(named) != std::string::npos) ++*naming;
    }
    return opens;
  }

  TempDir dir_;
};

TEST_F(NullLogTest, ALogNamedNulIsNeverOpened) {
  unsigned of_nul = 0, of_null_device = 0, of_log = 0;
  const unsigned few = OpensOfDir(3, "NUL", "NUL\"", &of_nul);
  const unsigned many = OpensOfDir(400, "nul", "/dev/null", &of_null_device);
  EXPECT_EQ(of_nul, 0u);
  EXPECT_EQ(of_null_device, 0u);
  EXPECT_EQ(many, few);
  // The same listing with a real log: the log is opened for what it is told.
  OpensOfDir(400, dir_.File("shell.log"), "shell.log\"", &of_log);
  EXPECT_GT(of_log, 0u);
  EXPECT_FALSE(ReadFile(dir_.File("shell.log")).empty());
}

}  // namespace
}  // namespace fixture
