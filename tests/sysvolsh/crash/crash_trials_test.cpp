// The built shell killed with SIGKILL at seeded random moments of a large COPYHD2SYS
// (new files and replacements) and of DEL *.* -Y: afterwards every file the command was
// not about is unchanged, every target holds its old content, its new content or is gone,
// no cluster belongs to two files, and the FAT copies are equal or the next mount refuses
// them with 705. CRASH_TRIALS (trials per command, default 15) and CRASH_SEED choose the
// run; scripts/crash_trials.sh runs the full set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/disk_image.h"
#include "support/exit_code.h"
#include "support/paths.h"
#include "support/tools.h"

extern char** environ;

namespace fixture {
namespace {

constexpr uint32_t kFirstSector = 63;

unsigned EnvNumber(const char* name, unsigned fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

std::string Bytes(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 11 + static_cast<size_t>(seed) * 131 + i / 317) % 256);
  return data;
}

// Every live entry's chain from the root down, each cluster claimed by one entry only.
// "" when that holds, else what is wrong. Reads FAT1, as the shell and mtools do.
std::string ChainProblems(const Fat16Volume& v) {
  const uint32_t limit = v.ClusterLimit();
  std::vector<std::string> owner(limit);
  std::vector<std::pair<uint16_t, std::string>> dirs = {{0, "\\"}};
  for (size_t d = 0; d < dirs.size(); ++d) {
    std::vector<size_t> slots;
    if (dirs[d].first == 0) {
      for (size_t i = 0; i < v.geometry().rootEntries; ++i) slots.push_back(v.RootDirOffset() + i * 32);
    } else {
      uint32_t steps = 0;
      for (uint32_t c = dirs[d].first; c >= 2 && c < limit && steps++ < limit; c = v.FatEntry(c))
        for (size_t i = 0; i < v.BytesPerCluster() / 32; ++i) slots.push_back(v.ClusterOffset(c) + i * 32);
    }
    for (size_t off : slots) {
      const uint8_t* e = v.bytes().data() + off;
      if (e[0] == 0x00) break;
      const std::string name(reinterpret_cast<const char*>(e), 11);
      if (e[0] == 0xE5 || (e[11] & 0x3F) == 0x0F || (e[11] & 0x08) || name == ".          " ||
          name == "..         ")
        continue;
      const std::string path = dirs[d].second + name;
      uint32_t c = Load16(v.bytes(), off + 26);
      for (uint32_t steps = 0; c != 0 && c < 0xFFF8; c = v.FatEntry(c), ++steps) {
        if (c < 2 || c >= limit) return path + " links to cluster " + std::to_string(c) + " outside the volume";
        if (steps > limit) return path + " has a looping chain";
        if (!owner[c].empty()) return path + " and " + owner[c] + " share cluster " + std::to_string(c);
        owner[c] = path;
      }
      if (e[11] & 0x10) dirs.push_back({Load16(v.bytes(), off + 26), path + "\\"});
    }
  }
  return "";
}

// One scenario: the partition before, the command, and what each file may become.
struct Scenario {
  Fat16Volume volume;
  std::vector<std::string> command;
  std::map<std::string, std::string> local;   // files under the drive root
  std::map<std::string, std::string> keep;    // partition files that must not change (mcopy paths)
  std::map<std::string, std::vector<std::string>> targets;  // allowed contents ("" entry absent: see kAbsent)
};

const std::string kAbsent = "\x01<absent>";

Fat16Geometry TrialGeometry() {
  Fat16Geometry g;
  g.totalSectors = 17000;  // 4,233 clusters of 2 KiB, just FAT16 to every tool: FATs of 17 sectors
  g.sectorsPerCluster = 4;
  return g;
}

Scenario LargeCopy() {
  Scenario s{Fat16Volume(TrialGeometry()), {"COPYHD2SYS", "C:\\PKG\\*.*", "\\UP"}, {}, {}, {}};
  s.volume.AddDirectory("\\UP");
  s.volume.AddDirectory("\\OTHER");
  for (int i = 0; i < 6; ++i) {
    std::string name = "KEEP" + std::to_string(i) + ".DAT";
    s.volume.AddFile("\\OTHER\\" + name, Bytes(30000 + 4099 * i, 100 + i));
    s.keep["OTHER/" + name] = Bytes(30000 + 4099 * i, 100 + i);
  }
  for (int i = 0; i < 12; ++i) {
    std::string name = "F" + std::to_string(i) + ".BIN";
    std::string fresh = Bytes(150000 + 7777 * i, i);
    s.local["PKG/" + name] = fresh;
    std::vector<std::string> allowed = {kAbsent, fresh};
    if (i % 3 == 0) {  // a third of them replace a file of that name
      std::string old = Bytes(20000 + 1000 * i, 50 + i);
      s.volume.AddFile("\\UP\\" + name, old);
      allowed.push_back(old);
    }
    s.targets["UP/" + name] = allowed;
  }
  s.volume.AddFile("\\UP\\STAYS.TXT", "not copied over\r\n");
  s.keep["UP/STAYS.TXT"] = "not copied over\r\n";
  return s;
}

Scenario DeleteAll() {
  Scenario s{Fat16Volume(TrialGeometry()), {"DEL", "\\UP\\*.*", "-Y"}, {}, {}, {}};
  s.volume.AddDirectory("\\UP");
  s.volume.AddDirectory("\\UP\\SUB");
  s.volume.AddFile("\\UP\\SUB\\INNER.TXT", "inner");
  s.keep["UP/SUB/INNER.TXT"] = "inner";
  s.volume.AddFile("\\ROOT.TXT", Bytes(5000, 7));
  s.keep["ROOT.TXT"] = Bytes(5000, 7);
  for (int i = 0; i < 150; ++i) {
    std::string name = "D" + std::to_string(i) + ".DAT";
    std::string data = Bytes(static_cast<size_t>(700 + 613 * (i % 9)), i);
    s.volume.AddFile("\\UP\\" + name, data);
    s.targets["UP/" + name] = {kAbsent, data};
  }
  return s;
}

class CrashTrialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.File("C");
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(dir_.File("work"));
    std::filesystem::create_directories(dir_.File("run"));
  }

  // Starts the shell with the command; kills it after `delay` unless it ended before.
  // True when the kill came first.
  // As root, the thread runs first-in-first-out while it lives (its children do not inherit
  // it); elsewhere it stays as it was.
  struct RealTimeWakeUps {
    RealTimeWakeUps() {
      sched_param realtime{};
      realtime.sched_priority = 1;
      raised = sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &realtime) == 0;
    }
    ~RealTimeWakeUps() {
      sched_param normal{};
      if (raised) sched_setscheduler(0, SCHED_OTHER, &normal);
    }
    bool raised = false;
  };

  bool RunAndKill(const std::vector<std::string>& command, std::chrono::microseconds delay) {
    std::vector<std::string> args = {kSysvolshBinary, "/TDE"};
    args.insert(args.end(), command.begin(), command.end());
    std::vector<std::string> env = {"SYSVOLSH_DEVICE=" + image(), "DRIVE_ROOT=" + root_, "LOGALL=NUL",
                                    "XDG_RUNTIME_DIR=" + dir_.File("run"), "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string work = dir_.File("work");
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(work.c_str()) == 0) execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + delay;
    int status = 0;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
      if (waitpid(pid, &status, WNOHANG) == pid) return false;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::microseconds(200)));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  void ExpectSoundAfterwards(const Scenario& s, const std::string& trial) {
    SCOPED_TRACE(trial);
    std::vector<uint8_t> disk = ReadBytes(image());
    Fat16Volume v = Fat16Volume::FromDisk(disk, kFirstSector);
    const size_t fat_bytes = static_cast<size_t>(v.geometry().sectorsPerFat) * kSectorSize;
    const bool equal = std::equal(v.bytes().begin() + v.FatOffset(0), v.bytes().begin() + v.FatOffset(0) + fat_bytes,
                                  v.bytes().begin() + v.FatOffset(1));
    if (!equal) {
      ProcessOptions mount;
      mount.argv = {kSysvolshBinary, "/TDE", "FREE"};
      mount.env = {"SYSVOLSH_DEVICE=" + image(), "LOGALL=NUL", "XDG_RUNTIME_DIR=" + dir_.File("run")};
      mount.cwd = dir_.File("work");
      ProcessResult r = RunProcess(mount);
      EXPECT_EQ(r.exitCode, Seen(705));
      EXPECT_NE(r.out.find("FAT Table 1 & 2 Compare Failed"), std::string::npos) << r.out;
      ++refused_;
    }
    EXPECT_EQ(ChainProblems(v), "");

    const std::string out = dir_.File("out");
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    ToolResult copy = RunTool({"mcopy", "-s", "-n", "-i", MtoolsImage(image(), kFirstSector), "::/", out + "/"});
    EXPECT_EQ(copy.exitCode, 0) << copy.output;
    for (const auto& [path, data] : s.keep) {
      ASSERT_TRUE(FileExists(out + "/" + path)) << path;
      EXPECT_TRUE(ReadFile(out + "/" + path) == data) << path << " changed";
    }
    for (const auto& [path, allowed] : s.targets) {
      std::string now = FileExists(out + "/" + path) ? ReadFile(out + "/" + path) : kAbsent;
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), now), allowed.end())
          << path << " holds " << now.size() << " bytes that are neither its old nor its new content";
    }
  }

  void RunTrials(const Scenario& s) {
    const std::string pristine = dir_.File("pristine.img");
    DiskImage::WithVolume(s.volume, 2, 0xDE, kFirstSector).Save(pristine);
    for (const auto& [path, data] : s.local) {
      std::filesystem::create_directories(std::filesystem::path(root_ + "/" + path).parent_path());
      WriteFile(root_ + "/" + path, data);
    }
    // Uninterrupted runs: that the command works, and how long the kills have to choose
    // from (the quickest of three, so that a cold first run does not stretch the range).
    auto full = std::chrono::microseconds::max();
    for (int run = 0; run < 3; ++run) {
      std::filesystem::copy_file(pristine, image(), std::filesystem::copy_options::overwrite_existing);
      auto start = std::chrono::steady_clock::now();
      ASSERT_FALSE(RunAndKill(s.command, std::chrono::seconds(60)));
      full = std::min(full, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
    }
    ExpectSoundAfterwards(s, "uninterrupted");

    // The kills are moments in time: a busy machine must not wake this thread late, after the
    // run it was to cut short has ended. The shell itself runs at the normal priority.
    RealTimeWakeUps punctual;
    const unsigned trials = EnvNumber("CRASH_TRIALS", 15);
    std::mt19937 random(EnvNumber("CRASH_SEED", 1));
    unsigned killed = 0;
    // On a busy machine a run's length varies: a trial that ends before its kill narrows the
    // range to its own length, and more trials follow (up to four times as many) until a
    // quarter of them has been cut short.
    for (unsigned t = 0; t < trials || (killed * 4 < trials && t < 4 * trials); ++t) {
      std::filesystem::copy_file(pristine, image(), std::filesystem::copy_options::overwrite_existing);
      std::chrono::microseconds delay(std::uniform_int_distribution<long>(0, full.count())(random));
      auto start = std::chrono::steady_clock::now();
      if (RunAndKill(s.command, delay)) {
        ++killed;
      } else {
        full = std::min(full, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
      }
      ExpectSoundAfterwards(s, "trial " + std::to_string(t) + ", killed after " + std::to_string(delay.count()) + " us");
      if (HasFatalFailure()) return;
    }
    // Kills must land inside the run, or the trials prove little.
    EXPECT_GE(killed * 4, trials) << "only " << killed << " of " << trials << " runs were cut short";
    RecordProperty("killed", static_cast<int>(killed));
    RecordProperty("refused_with_705", static_cast<int>(refused_));
  }

  std::string image() const { return dir_.File("disk.img"); }

  TempDir dir_;
  std::string root_;
  unsigned refused_ = 0;
};

TEST_F(CrashTrialTest, LargeCopyKilledAtRandomMoments) { RunTrials(LargeCopy()); }

TEST_F(CrashTrialTest, DeleteAllKilledAtRandomMoments) { RunTrials(DeleteAll()); }

}  // namespace
}  // namespace fixture
