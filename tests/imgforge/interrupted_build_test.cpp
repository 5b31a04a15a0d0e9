// The tool ended by a signal at each system call of a build in turn (strace's fault
// injection: SIGTERM or SIGKILL on entry to the k-th call of each kind the build makes,
// for every k): the target then holds what it held before (nothing, or an old file) or
// the whole image, never a part of one (SOURCE_DATE_EPOCH makes every whole image the
// same bytes). SIGTERM ends the run with 143 and leaves no temporary file; SIGKILL leaves
// at most the temporary file, which the next run removes.
#include "imgforge_fixture.h"
#include "support/requirements.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace imgforge_test {
namespace {

namespace fs = std::filesystem;

const std::string kOld = "the old file at the target\n";

struct Kind {
  const char* name;
  std::vector<std::string> args;  // after media.cfg, without -i
};

struct Point {
  Kind kind;
  int signal;
};

void PrintTo(const Point& p, std::ostream* os) { *os << p.kind.name << (p.signal == SIGTERM ? "Term" : "Kill"); }

class InterruptedBuildTest : public ::testing::TestWithParam<Point> {
 protected:
  void SetUp() override {
    const std::string why = fixture::WhyStraceCannotTrace();
    SKIP_UNLESS(why.empty(), fixture::kSystemTestsRequired, why);
    package_.Write("DIAGS/VORNDIAG.INI", "[DiagVersion]\nA05\n");
    package_.Write("DIAGS/A.BIN", std::string(5000, 'a'));
    package_.Write("DIAGS/SUB/B.TXT", "b\n");
    package_.Write("DIAGS/SUB/C.BIN", std::string(70000, 'c'));
    package_.FakeBoot();
    package_.Config(
        "[HDD]\nSource = DIAGS\nBoot = BOOT\nSectors = 12288\n"
        "[DISKETTE]\nSource = DIAGS\nBoot = BOOT\n"
        "[CD]\nSource = DIAGS\nBoot = BOOT\n");
    fs::create_directory(Out());
  }

  std::string Out() const { return package_.File("out"); }
  std::string Target() const { return package_.File("out/image"); }

  fixture::ProcessResult Forge(const std::vector<std::string>& tracer) const {
    fixture::ProcessOptions o;
    o.argv = tracer;
    o.argv.insert(o.argv.end(), {fixture::Imgforge().Path(), "media.cfg"});
    o.argv.insert(o.argv.end(), GetParam().kind.args.begin(), GetParam().kind.args.end());
    o.argv.push_back("-i" + Target());
    o.cwd = package_.Path();
    o.env = {"PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0",  // no leak check under a tracer
             "SOURCE_DATE_EPOCH=1700000000"};
    o.timeoutSeconds = 60;
    return fixture::RunProcess(o);
  }

  // The calls of an uninterrupted build, by name: the most that one thread makes
  // (strace counts each thread's calls apart).
  std::map<std::string, unsigned> CallsOfABuild() const {
    std::string trace = package_.File("trace.txt");
    fixture::ProcessResult run = Forge({"strace", "-f", "-qq", "-o", trace});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::map<std::pair<std::string, std::string>, unsigned> perThread;
    std::istringstream lines(fixture::ReadFile(trace));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string pid, call;
      words >> pid >> call;
      size_t paren = call.find('(');
      if (call.empty() || call[0] == '<' || call[0] == '-' || call[0] == '+' || paren == std::string::npos) continue;
      ++perThread[{pid, call.substr(0, paren)}];
    }
    std::map<std::string, unsigned> calls;
    for (const auto& [key, count] : perThread) calls[key.second] = std::max(calls[key.second], count);
    // Thread hand-overs and the end itself are no point of the build.
    calls.erase("futex");
    calls.erase("exit_group");
    return calls;
  }

  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(Out())) {
      std::string name = e.path().filename().string();
      if (name != "image") found.push_back(name);
    }
    return found;
  }

  // A finished run's image is the whole image: an uninterrupted build's bytes.
  void ExpectWholeImage() const { EXPECT_TRUE(fixture::ReadFile(Target()) == whole_) << "a part of an image"; }

  Package package_;
  std::string whole_;
};

TEST_P(InterruptedBuildTest, LeavesTheTargetAsItWasOrWhole) {
  std::map<std::string, unsigned> calls = CallsOfABuild();
  whole_ = fixture::ReadFile(Target());
  const int signal = GetParam().signal;
  const char* name = signal == SIGTERM ? "SIGTERM" : "SIGKILL";
  unsigned points = 0, ended = 0;
  for (const auto& [call, count] : calls) {
    for (unsigned k = 1; k <= count; ++k) {
      SCOPED_TRACE(std::string(name) + " at " + call + " #" + std::to_string(k));
      // Every other point over an old file at the target.
      fs::remove_all(Out());
      fs::create_directory(Out());
      bool old = ++points % 2 == 0;
      if (old) fixture::WriteFile(Target(), kOld);
      fixture::ProcessResult run =
          Forge({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                 "inject=" + call + ":signal=" + name + ":when=" + std::to_string(k)});
      bool untouched = old ? fixture::ReadFile(Target()) == kOld : !fs::exists(Target());
      if (untouched) {
        EXPECT_NE(run.exitCode, 0) << "success without the image";
      } else {
        // SIGKILL can come after the rename, while the run prints its line.
        ExpectWholeImage();
      }
      std::vector<std::string> left = Temporaries();
      if (run.exitCode == 0) {
        EXPECT_EQ(left, std::vector<std::string>{});
        continue;
      }
      ++ended;
      if (signal == SIGTERM) {
        EXPECT_TRUE(untouched);
        // 256 + 15: the signal came before the tool had set up its end.
        EXPECT_TRUE(run.exitCode == 143 || run.exitCode == 256 + SIGTERM) << run.exitCode << run.err;
        EXPECT_EQ(left, std::vector<std::string>{});
        continue;
      }
      EXPECT_EQ(run.exitCode, 256 + SIGKILL) << run.err;
      ASSERT_LE(left.size(), 1u);
      if (left.empty()) continue;
      EXPECT_EQ(left[0].rfind(".image.imgforge-", 0), 0u) << left[0];
      // The next run takes it for what it is: left by a run that is gone.
      fixture::ProcessResult next = Forge({});
      EXPECT_EQ(next.exitCode, 0) << next.err;
      EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    }
  }
  EXPECT_GT(ended, points / 2) << "most points lie inside the build";
}

const Kind kHdd{"Hdd", {"HDD", "-vA05"}};
const Kind kDiskette{"Diskette", {"DISKETTE", "-vA05"}};
const Kind kCd{"Cd", {"CD", "-vA05", "-NA05"}};
INSTANTIATE_TEST_SUITE_P(Kinds, InterruptedBuildTest,
                         ::testing::Values(Point{kHdd, SIGTERM}, Point{kHdd, SIGKILL}, Point{kDiskette, SIGTERM},
                                           Point{kDiskette, SIGKILL}, Point{kCd, SIGTERM}, Point{kCd, SIGKILL}),
                         [](const ::testing::TestParamInfo<Point>& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

}  // namespace
}  // namespace imgforge_test
