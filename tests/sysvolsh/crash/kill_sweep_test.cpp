// The built shell killed before each of its writes in turn (strace's fault injection:
// SIGKILL on entry to the N-th pwrite64) during a COPYHD2SYS that replaces files and adds
// others: afterwards every replaced file holds its old content or its new one, never
// neither, every added file its new content or none, the other files are unchanged, and
// fsck.fat finds nothing worse than clusters without an entry (which it reclaims), or FAT
// copies that differ, which the next mount refuses with 705. Every write is tried (about a
// second in all).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/disk_image.h"
#include "support/exit_code.h"
#include "support/paths.h"
#include "support/requirements.h"
#include "support/tools.h"

namespace fixture {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFirstSector = 63;

std::string Bytes(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 29 + static_cast<size_t>(seed) * 97 + i / 251) % 256);
  return data;
}

const std::string kAbsent = "\x01<absent>";

// What fsck.fat -n says of a partition, in the terms that matter here.
enum class FsckVerdict { kClean, kLostClusters, kFatsDiffer, kOther };

FsckVerdict Judge(const ToolResult& fsck) {
  if (fsck.exitCode == 0) return FsckVerdict::kClean;
  if (fsck.output.find("FATs differ") != std::string::npos) return FsckVerdict::kFatsDiffer;
  std::istringstream lines(fsck.output);
  bool lost = false;
  for (std::string line; std::getline(lines, line);) {
    const bool banner = line.rfind("fsck.fat ", 0) == 0 || line.find(" files, ") != std::string::npos ||
                        line == "Leaving filesystem unchanged." || line.empty();
    const bool reclaimed = line.rfind("Reclaimed ", 0) == 0 && line.find("unused cluster") != std::string::npos;
    if (!banner && !reclaimed) return FsckVerdict::kOther;
    lost = lost || reclaimed;
  }
  return lost ? FsckVerdict::kLostClusters : FsckVerdict::kOther;
}

class KillSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = WhyStraceCannotTrace();
    SKIP_UNLESS(why.empty(), kSystemTestsRequired, why);
    Fat16Geometry g;
    g.totalSectors = 4400;  // the smallest FAT16 volume every tool takes
    g.sectorsPerCluster = 1;
    g.rootEntries = 64;
    Fat16Volume v(g);
    sectors_ = v.TotalSectors();
    v.AddDirectory("\\UP");
    v.AddFile("\\KEEP.DAT", Bytes(3000, 1));
    keep_["KEEP.DAT"] = Bytes(3000, 1);
    v.AddFile("\\UP\\STAYS.TXT", "not copied over\r\n");
    keep_["UP/STAYS.TXT"] = "not copied over\r\n";
    // Replacements larger, smaller, of the same size and empty, and new files.
    struct File {
      std::string name;
      size_t old_size;  // 0: not on the partition before
      size_t new_size;
    };
    std::vector<File> files = {{"A.BIN", 3 * 512 + 7, 5 * 512 + 100}, {"B.BIN", 9000, 700}, {"C.BIN", 0, 4000},
                               {"E.BIN", 2048, 0}, {"F.BIN", 1500, 1500}};
    for (size_t i = 0; i < 6; ++i) files.push_back({"R" + std::to_string(i) + ".BIN", 600 + 900 * i, 12000 - 1500 * i});
    int seed = 10;
    for (const File& f : files) {
      std::vector<std::string> allowed = {Bytes(f.new_size, seed)};
      WriteLocal("PKG/" + f.name, allowed[0]);
      if (f.old_size > 0) {
        allowed.push_back(Bytes(f.old_size, seed + 1));
        v.AddFile("\\UP\\" + f.name, allowed.back());
      } else {
        allowed.push_back(kAbsent);
      }
      targets_["UP/" + f.name] = allowed;
      seed += 2;
    }
    DiskImage::WithVolume(v, 2, 0xDE, kFirstSector).Save(dir_.File("pristine.img"));
    fs::create_directories(dir_.File("run"));
    fs::create_directories(dir_.File("work"));
  }

  void WriteLocal(const std::string& relative, const std::string& data) {
    fs::create_directories(fs::path(dir_.File("C/" + relative)).parent_path());
    WriteFile(dir_.File("C/" + relative), data);
  }
  std::string image() const { return dir_.File("disk.img"); }

  // The copy under strace, killed on entry to the n-th pwrite64 (0: not at all). True when
  // the kill came.
  bool RunKilledAt(unsigned n, const std::string& trace = "/dev/null") {
    fs::copy_file(dir_.File("pristine.img"), image(), fs::copy_options::overwrite_existing);
    ProcessOptions o;
    o.argv = {"strace", "-f", "-qq", "-o", trace, "-e", "trace=pwrite64"};
    if (n > 0) o.argv.insert(o.argv.end(), {"-e", "inject=pwrite64:signal=SIGKILL:when=" + std::to_string(n)});
    o.argv.insert(o.argv.end(), {kSysvolshBinary, "/TDE", "COPYHD2SYS", "C:\\PKG\\*.*", "\\UP"});
    // A sanitizer build's leak check cannot work under a tracer.
    o.env = {"SYSVOLSH_DEVICE=" + image(), "DRIVE_ROOT=" + dir_.File("C"), "LOGALL=NUL",
             "XDG_RUNTIME_DIR=" + dir_.File("run"), "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"};
    o.cwd = dir_.File("work");
    o.timeoutSeconds = 60;
    ProcessResult r = RunProcess(o);
    EXPECT_FALSE(r.timedOut);
    if (n == 0) {
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    return r.exitCode == 256 + 9 || r.exitCode == 128 + 9;
  }

  // The writes of an uninterrupted run.
  unsigned CountWrites() {
    const std::string trace = dir_.File("trace.txt");
    RunKilledAt(0, trace);
    std::istringstream lines(ReadFile(trace));
    unsigned writes = 0;
    for (std::string line; std::getline(lines, line);) writes += line.find("pwrite64(") != std::string::npos;
    return writes;
  }

  void ExpectOldOrNew(const std::string& point) {
    SCOPED_TRACE(point);
    ToolResult fsck = FsckPartition(image(), kFirstSector, sectors_);
    FsckVerdict verdict = Judge(fsck);
    EXPECT_NE(verdict, FsckVerdict::kOther) << fsck.output;
    if (verdict == FsckVerdict::kLostClusters) ++lost_;
    if (verdict == FsckVerdict::kFatsDiffer) {
      ++differ_;
      ProcessOptions mount;
      mount.argv = {kSysvolshBinary, "/TDE", "FREE"};
      mount.env = {"SYSVOLSH_DEVICE=" + image(), "LOGALL=NUL", "XDG_RUNTIME_DIR=" + dir_.File("run")};
      mount.cwd = dir_.File("work");
      EXPECT_EQ(RunProcess(mount).exitCode, Seen(705));
    }
    const std::string out = dir_.File("out");
    fs::remove_all(out);
    fs::create_directories(out);
    ToolResult copy = RunTool({"mcopy", "-s", "-n", "-i", MtoolsImage(image(), kFirstSector), "::/", out + "/"});
    EXPECT_EQ(copy.exitCode, 0) << copy.output;
    for (const auto& [path, data] : keep_) {
      EXPECT_TRUE(FileExists(out + "/" + path) && ReadFile(out + "/" + path) == data) << path << " changed";
    }
    for (const auto& [path, allowed] : targets_) {
      std::string now = FileExists(out + "/" + path) ? ReadFile(out + "/" + path) : kAbsent;
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), now), allowed.end())
          << path << (now == kAbsent ? " is gone" : " holds " + std::to_string(now.size()) + " bytes of neither content");
    }
  }

  TempDir dir_;
  uint32_t sectors_ = 0;
  std::map<std::string, std::string> keep_;
  std::map<std::string, std::vector<std::string>> targets_;
  unsigned lost_ = 0, differ_ = 0;
};

TEST_F(KillSweepTest, AReplacingCopyKilledBeforeAnyWriteLeavesTheOldOrTheNewFile) {
  const unsigned writes = CountWrites();
  ASSERT_GT(writes, 0u);
  ExpectOldOrNew("uninterrupted");
  for (unsigned n = 1; n <= writes; ++n) {
    EXPECT_TRUE(RunKilledAt(n)) << "write " << n << " of " << writes;
    ExpectOldOrNew("killed before write " + std::to_string(n) + " of " + std::to_string(writes));
    if (HasFatalFailure()) return;
  }
  RecordProperty("writes", static_cast<int>(writes));
  RecordProperty("lost_clusters", static_cast<int>(lost_));
  RecordProperty("fats_differ", static_cast<int>(differ_));
}

}  // namespace
}  // namespace fixture
