// A damaged volume whose boot sector claims 65,520 root entries, all 4,095 sectors of them
// garbage without a zero byte: every slot is a live entry and none ends the directory. Each
// command over it must end (the bound is a guard against hangs; bench/run_bench.sh records
// the times), and what it can do it does: DEL removes what a lookup finds, and files copied
// in afterwards land in the freed slots and come back out whole.
#include <gtest/gtest.h>

#include <string>

#include "sysvolsh/commands/commands_fixture.h"

namespace fixture {
namespace {

constexpr int kHangGuardSeconds = 20;

class DamagedRootTest : public CommandTest {
 protected:
  void SetUp() override {
    Fat16Geometry g;
    g.rootEntries = 65520;
    g.totalSectors = 40960;
    g.label = "";
    Fat16Volume v(g);
    uint32_t x = 20061004;
    const size_t root = v.RootDirOffset();
    for (size_t i = 0; i < 65520u * 32; ++i) {
      x = x * 1103515245u + 12345u;
      v.bytes()[root + i] = static_cast<uint8_t>(1 + (x >> 16) % 255);
    }
    Use(v);
    for (int i = 0; i < 5; ++i) WriteLocal("SRC/N" + std::to_string(i) + ".DAT", Pattern(1000 + 3000 * i, i));
    std::filesystem::create_directories(Local("BACK"));
  }

  RunResult Within(const std::string& line) {
    SCOPED_TRACE(line);
    std::vector<std::string> args = {"/TDE"};
    for (const std::string& w : Words(line)) args.push_back(w);
    RunResult r = run_.Run(args, "", kHangGuardSeconds);
    EXPECT_FALSE(r.timedOut) << line << " ran longer than " << kHangGuardSeconds << " s";
    EXPECT_LT(r.exitCode, 256) << line << " was killed: " << r.err;
    return r;
  }

  // The File(s) count of a DIR listing.
  static long Files(const std::string& out) {
    size_t at = out.find(" File(s)");
    if (at == std::string::npos) return -1;
    size_t begin = out.rfind(' ', at - 1);
    return std::stol(out.substr(begin + 1, at - begin - 1));
  }
};

TEST_F(DamagedRootTest, EveryCommandEndsAndDoesWhatItCan) {
  RunResult before = Within("DIR");
  EXPECT_EQ(before.exitCode, 0);
  ASSERT_GT(Files(before.out), 1000);
  Within("ATTRIB *.* -r");
  Within("DEL *.* -Y");
  RunResult after = Within("DIR");
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_LT(Files(after.out), Files(before.out));  // what a lookup finds by its name is gone
  Within("TOUCH *.*");
  RunResult copy = Within("COPYHD2SYS C:\\SRC\\*.DAT \\");
  EXPECT_EQ(copy.exitCode, 0) << copy.out;
  Within("MD \\NEWDIR");
  EXPECT_EQ(Within("COPYSYS2HD \\N*.DAT C:\\BACK").exitCode, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadFile(Local("BACK/N" + std::to_string(i) + ".DAT")), Pattern(1000 + 3000 * i, i)) << i;
}

}  // namespace
}  // namespace fixture
