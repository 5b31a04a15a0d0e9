// The single-instance lock and the drive lock, under a hostile or unlucky machine: the
// lock file is never followed through a link, never someone else's, never re-moded; and
// two shells never write one disk, whatever their lock folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/disk_image.h"
#include "support/processes.h"
#include "support/requirements.h"
#include "support/shell_runner.h"
#include "support/tools.h"

namespace fixture {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFirstSector = 63;
constexpr uid_t kNobody = 65534;

std::string Refusal(const std::string& lock, const std::string& why) {
  return "\n[SYSVOLSH] *** Instance Lock Refused ***\n   Lock: " + lock + "\n   Error: " + why + ".\n\n";
}

std::string DriveInUse(const std::string& drive) {
  return "\n[SYSVOLSH] *** Drive In Use ***\n   Drive: " + drive +
         "\n   Error: Another copy of SYSVOLSH or another program is using it.\n\n";
}

Fat16Volume SmallVolume() {
  Fat16Volume v;
  v.AddFile("\\README.TXT", "hello\r\n");
  return v;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

uid_t OwnerOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_uid : ~0u;
}

class InstanceLockTest : public ::testing::Test {
 protected:
  InstanceLockTest() {
    run_.SetImage(DiskImage::WithVolume(SmallVolume()));
    run_.SetEnv("LOGALL", "NUL");
    elsewhere_ = (fs::path(run_.workDir()).parent_path() / "elsewhere").string();
    fs::create_directories(elsewhere_);
  }
  std::string Lock() const { return run_.runtimeDir() + "/SYSVOLSH_MUTEX"; }

  ShellRunner run_;
  std::string elsewhere_;
};

// Whatever odd thing has the lock's name, the shell ends with 101 and says which file and
// why, and leaves it (and what it points at) as it was.
TEST_F(InstanceLockTest, AnythingOddInTheLocksPlaceEndsWith101AndIsLeftAlone) {
  const std::string secret = elsewhere_ + "/secret";
  const std::string unborn = elsewhere_ + "/unborn";
  struct Case {
    const char* label;
    std::function<void(const std::string& lock)> plant;
    std::string why;
  } cases[] = {
      {"a link to a root file", [&](const std::string& lock) { ASSERT_EQ(symlink(secret.c_str(), lock.c_str()), 0); },
       "It is a symbolic link"},
      {"a dangling link", [&](const std::string& lock) { ASSERT_EQ(symlink(unborn.c_str(), lock.c_str()), 0); },
       "It is a symbolic link"},
      {"another user's file",
       [&](const std::string& lock) {
         WriteFile(lock, "");
         ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
         ASSERT_EQ(chown(lock.c_str(), kNobody, kNobody), 0);
       },
       "It belongs to another user"},
      {"a FIFO", [&](const std::string& lock) { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }, "It is not a regular file"},
      {"a folder", [&](const std::string& lock) { ASSERT_EQ(mkdir(lock.c_str(), 0700), 0); }, "Is a directory"},
  };
  SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired, "needs root to give a file to another user");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(secret, "root only\n");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    c.plant(Lock());
    const mode_t mode = ModeOf(Lock());
    const uid_t owner = OwnerOf(Lock());
    RunResult r = run_.Run({"/UP", "VER"}, "", 10);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 101);
    EXPECT_EQ(r.err, Refusal(Lock(), c.why));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ModeOf(Lock()), mode);
    EXPECT_EQ(OwnerOf(Lock()), owner);
    EXPECT_EQ(ReadFile(secret), "root only\n");
    EXPECT_EQ(ModeOf(secret), 0600u);
    EXPECT_FALSE(fs::exists(unborn));
    fs::remove_all(Lock());
  }
  // Put right, the shell runs.
  EXPECT_EQ(run_.Run({"/UP", "VER"}).exitCode, 0);
}

TEST_F(InstanceLockTest, TheLockFileIsMadePrivateAndNeverReModed) {
  RunResult r = run_.Run({"/UP", "VER"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ModeOf(Lock()), 0600u);
  EXPECT_EQ(OwnerOf(Lock()), geteuid());
  // One of the user's own, made by someone else with another mode, keeps it.
  ASSERT_EQ(chmod(Lock().c_str(), 0640), 0);
  EXPECT_EQ(run_.Run({"/UP", "VER"}).exitCode, 0);
  EXPECT_EQ(ModeOf(Lock()), 0640u);
}

TEST_F(InstanceLockTest, AMissingLockFolderEndsWith101) {
  run_.SetEnv("XDG_RUNTIME_DIR", elsewhere_ + "/none");
  RunResult r = run_.Run({"/UP", "VER"});
  EXPECT_EQ(r.exitCode, 101);
  EXPECT_EQ(r.err, Refusal(elsewhere_ + "/none/SYSVOLSH_MUTEX", "No such file or directory"));
}

// ---- the drive lock --------------------------------------------------------------------

// Another process holding the image's lock (a shell with another lock folder does): the
// shell ends with 101 before it reads a sector, and writes no exit report.
TEST_F(InstanceLockTest, ADriveWhoseLockIsHeldEndsWith101) {
  int fd = open(run_.imagePath().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  run_.UnsetEnv("LOGALL");
  RunResult r = run_.Run({"/UP", "FREE"});
  EXPECT_EQ(r.exitCode, 101);
  EXPECT_EQ(r.err, DriveInUse(run_.imagePath()));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.log, "[_OpenHardDriveForReadWrite] Drive Open: " + run_.imagePath() + "\n");
  close(fd);
  EXPECT_EQ(run_.Run({"/UP", "FREE"}).exitCode, 0);
}

// Thirty small files for one shell's COPYHD2SYS.
void WriteSources(const std::string& folder, int seed) {
  fs::create_directories(folder);
  for (int i = 0; i < 30; ++i) {
    std::string data(20000 + 701 * static_cast<size_t>(i), static_cast<char>('a' + (i + seed) % 26));
    WriteFile(folder + "/F" + std::to_string(i) + ".TXT", data);
  }
}

class TwoShellsTest : public ::testing::Test {
 protected:
  TwoShellsTest() {
    Fat16Volume v(Geometry());
    v.AddDirectory("\\A");
    v.AddDirectory("\\B");
    sectors_ = v.TotalSectors();
    DiskImage::WithVolume(v, 2, 0xDE, kFirstSector).Save(pristine());
    for (const char* side : {"A", "B"}) {
      WriteSources(dir_.File(std::string("C/") + side), side[0]);
      fs::create_directories(dir_.File(std::string("run") + side));
      fs::create_directories(dir_.File(std::string("work") + side));
    }
  }
  static Fat16Geometry Geometry() {
    Fat16Geometry g;
    g.totalSectors = 8400;
    g.sectorsPerCluster = 1;
    return g;
  }
  std::string pristine() const { return dir_.File("pristine.img"); }
  std::string image() const { return dir_.File("disk.img"); }

  // The shell of one side: its own lock folder and working folder, one disk (by default
  // reached through the image file).
  // A and B started together, each copying its folder onto its name of the drive: each ends
  // with 0 or 101, what a shell reported copied is there, and the partition is sound. How
  // many were refused.
  unsigned StartedTogether(const std::string& a_drive, const std::string& b_drive) {
    ProcessResult a, b;
    std::thread first([&] { a = RunProcess(Side("A", CopyOf("A"), a_drive)); });
    std::thread second([&] { b = RunProcess(Side("B", CopyOf("B"), b_drive)); });
    first.join();
    second.join();
    unsigned refused = 0;
    for (const auto& [side, r] : {std::pair<std::string, const ProcessResult&>{"A", a}, {"B", b}}) {
      EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 101) << side << ": " << r.exitCode << " " << r.out << r.err;
      if (r.exitCode == 0) ExpectAllCopied(side);
      if (r.exitCode == 101) ++refused;
    }
    ExpectFsckClean();
    return refused;
  }

  ProcessOptions Side(const std::string& side, std::vector<std::string> command, std::string drive = "") const {
    ProcessOptions o;
    o.argv = {SYSVOLSH_BINARY, "/TDE"};
    o.argv.insert(o.argv.end(), command.begin(), command.end());
    if (drive.empty()) drive = image();
    o.env = {"SYSVOLSH_DEVICE=" + drive, "XDG_RUNTIME_DIR=" + dir_.File("run" + side), "DRIVE_ROOT=" + dir_.File("C"),
             "LOGALL=NUL", "PATH=/usr/bin:/bin"};
    o.cwd = dir_.File("work" + side);
    o.timeoutSeconds = 60;
    return o;
  }
  static std::vector<std::string> CopyOf(const std::string& side) {
    return {"COPYHD2SYS", "C:\\" + side + "\\*.*", "\\" + side};
  }

  // Every file a shell that ended with 0 copied is there, whole.
  void ExpectAllCopied(const std::string& side) const {
    const std::string out = dir_.File("out");
    fs::remove_all(out);
    fs::create_directories(out);
    ToolResult copy = RunTool({"mcopy", "-s", "-n", "-i", MtoolsImage(image(), kFirstSector), "::/" + side, out + "/"});
    ASSERT_EQ(copy.exitCode, 0) << copy.output;
    for (int i = 0; i < 30; ++i) {
      std::string name = "F" + std::to_string(i) + ".TXT";
      std::string copied = out + "/" + side + "/" + name;
      EXPECT_TRUE(FileExists(copied) && ReadFile(copied) == ReadFile(dir_.File("C/" + side + "/" + name)))
          << side << " " << name;
    }
  }
  void ExpectFsckClean() const {
    ToolResult fsck = FsckPartition(image(), kFirstSector, sectors_);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
  }

  TempDir dir_;
  uint32_t sectors_ = 0;
};

// One shell waits at its prompt, holding the drive; the other, with another lock folder,
// ends with 101 and writes nothing; then the first does its work.
TEST_F(TwoShellsTest, TheSecondShellOnADriveEndsWith101) {
  fs::copy_file(pristine(), image());
  HeldProcess a;
  ASSERT_TRUE(a.Start(Side("A", {}), "Device:"));
  const std::vector<uint8_t> before = ReadBytes(image());
  ProcessResult b = RunProcess(Side("B", CopyOf("B")));
  EXPECT_EQ(b.exitCode, 101);
  EXPECT_EQ(b.err, DriveInUse(image()));
  EXPECT_EQ(ReadBytes(image()), before);

  ProcessResult done = a.Finish("COPYHD2SYS C:\\A\\*.* \\A\nEXIT\n");
  EXPECT_EQ(done.exitCode, 0) << done.out << done.err;
  ExpectFsckClean();
  ExpectAllCopied("A");
}

// Both started together, again and again: each ends with 0 or 101, what a shell reported
// copied is there, and the partition is sound every time. Each waits a moment after its
// mount (AUTOLOAD.F16), so that the two runs overlap.
TEST_F(TwoShellsTest, ShellsStartedTogetherNeverShareTheDrive) {
  for (const char* side : {"A", "B"}) WriteFile(dir_.File(std::string("work") + side + "/AUTOLOAD.F16"), "SLEEP 100\n");
  unsigned refused = 0;
  for (int trial = 0; trial < 10; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::copy_file(pristine(), image(), fs::copy_options::overwrite_existing);
    refused += StartedTogether("", "");
    if (HasFailure()) return;
  }
  EXPECT_GT(refused, 0u) << "the runs never overlapped";
  RecordProperty("refused", static_cast<int>(refused));
}

// A loop device over an image file stands in for a disk: a block device is opened
// exclusively, so another program's exclusive open (a partitioning tool, a RAID member)
// keeps the shell off it; and a lock held only for a moment, as the system's device manager
// holds one while it probes a disk just written, is waited for.
class BlockDeviceTest : public InstanceLockTest {
 protected:
  void SetUp() override {
    SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired, "needs root for a loop device");
    ToolResult attach = RunTool({"losetup", "-f", "--show", run_.imagePath()});
    SKIP_UNLESS(attach.exitCode == 0, kSystemTestsRequired, "no loop device here: " + attach.output);
    device_ = attach.output.substr(0, attach.output.find('\n'));
    run_.SetDevicePath(device_);
  }
  void TearDown() override {
    if (!device_.empty()) RunTool({"losetup", "-d", device_});
  }
  std::string device_;
};

TEST_F(BlockDeviceTest, AnExclusivelyOpenedDeviceEndsWith101) {
  int fd = open(device_.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  RunResult r = run_.Run({"/UP", "FREE"});
  close(fd);
  EXPECT_EQ(r.exitCode, 101);
  EXPECT_EQ(r.err, DriveInUse(device_));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(run_.Run({"/UP", "FREE"}).exitCode, 0);
}

// The file behind a loop device is gone: what else may reach the disk cannot be locked, so
// the shell refuses it rather than write unlocked, and says why.
TEST_F(BlockDeviceTest, ALoopDeviceWhoseFileIsGoneIsRefused) {
  const std::string gone = elsewhere_ + "/gone.img";
  fs::copy_file(run_.imagePath(), gone);
  LoopDevice loop;
  std::string why;
  ASSERT_TRUE(loop.Attach(gone, false, &why)) << why;
  ASSERT_EQ(unlink(gone.c_str()), 0);
  run_.SetDevicePath(loop.node());
  RunResult r = run_.Run({"/UP", "MD", "\\NEW"});
  EXPECT_EQ(r.exitCode, 101);
  EXPECT_EQ(r.err, "\n[SYSVOLSH] *** Drive Lock Refused ***\n   Drive: " + loop.node() +
                       "\n   Error: The File Behind It Cannot Be Found: " + gone + " (deleted).\n\n");
  EXPECT_EQ(r.out, "");
}

// The lock is let go once the shell is seen to have met it: the device open and the shell
// asleep between two tries.
TEST_F(BlockDeviceTest, ALockHeldForAMomentIsWaitedFor) {
  int fd = open(device_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_SH), 0);
  RunResult r;
  std::thread shell([&] { r = run_.Run({"/UP", "FREE"}); });
  const bool met = WaitUntil(
      [&] {
        for (pid_t pid : ProcessesWithOpen(device_)) {
          if (Sleeping(pid)) return true;
        }
        return false;
      },
      std::chrono::seconds(60));
  close(fd);
  shell.join();
  EXPECT_TRUE(met) << "the shell was never seen waiting for the lock";
  EXPECT_EQ(r.exitCode, 0) << r.err;
}


// ---- one disk under several names ------------------------------------------------------

// The disk of the two shells also reached through two loop devices over its file, the first
// with its partitions: each name leads to the same sectors through a page cache of its own.
class DriveNamesTest : public TwoShellsTest {
 protected:
  void SetUp() override {
    SKIP_UNLESS(geteuid() == 0, kSystemTestsRequired, "needs root for loop devices");
    fs::copy_file(pristine(), image());
    std::string why;
    const bool attached = loop_.Attach(image(), true, &why) && other_loop_.Attach(image(), false, &why);
    SKIP_UNLESS(attached, kSystemTestsRequired, "no loop device here: " + why);
  }
  // The names of the disk: the file, the two loop devices, and the partition of the first
  // (slot 2 of the MBR is the kernel's partition 2).
  std::string Name(const std::string& which) const {
    if (which == "file") return image();
    if (which == "loop") return loop_.node();
    if (which == "other loop") return other_loop_.node();
    return loop_.node() + "p2";
  }

  LoopDevice loop_, other_loop_;
};

// A shell holding the disk at its prompt: a second shell on any other name of it ends with
// 101 and writes nothing, in every trial; then the first does its work, and the disk is sound.
TEST_F(DriveNamesTest, ASecondShellOnAnotherNameOfTheDiskEndsWith101) {
  ASSERT_TRUE(fs::exists(Name("partition"))) << "partx gave no partition node";
  const std::pair<const char*, const char*> pairs[] = {
      {"loop", "file"},       {"file", "loop"},      {"loop", "other loop"},
      {"other loop", "loop"}, {"loop", "partition"}, {"file", "partition"},
  };
  for (int trial = 0; trial < 48; ++trial) {
    const auto& [holder, second] = pairs[trial % 6];
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + holder + " holds, " + second + " tries");
    HeldProcess a;
    ASSERT_TRUE(a.Start(Side("A", {}, Name(holder)), "Device:"));
    const std::vector<uint8_t> before = ReadBytes(image());
    ProcessResult b = RunProcess(Side("B", CopyOf("B"), Name(second)));
    EXPECT_EQ(b.exitCode, 101) << b.out;
    EXPECT_EQ(b.err, DriveInUse(Name(second)));
    EXPECT_EQ(ReadBytes(image()), before);
    ProcessResult done = a.Finish("COPYHD2SYS C:\\A\\*.* \\A\nEXIT\n");
    EXPECT_EQ(done.exitCode, 0) << done.out << done.err;
    ExpectFsckClean();
    ExpectAllCopied("A");
    if (HasFailure()) return;
  }
}

// Started together on two names, again and again: each ends with 0 or 101, what a shell
// reported copied is there, and the disk is sound every time.
TEST_F(DriveNamesTest, ShellsStartedTogetherOnTwoNamesNeverShareTheDisk) {
  for (const char* side : {"A", "B"}) WriteFile(dir_.File(std::string("work") + side + "/AUTOLOAD.F16"), "SLEEP 100\n");
  unsigned refused = 0;
  for (int trial = 0; trial < 10; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    refused += StartedTogether(Name(trial % 2 ? "file" : "other loop"), Name("loop"));
    if (HasFailure()) return;
  }
  EXPECT_GT(refused, 0u) << "the runs never overlapped";
}

// A file system mounted on the partition through a loop device over the image (ext2 in
// place of the volume, which this kernel may not mount): the shell on the image file sees
// the mount and refuses the slot before it reads the boot sector, as it does on the disk.
TEST_F(DriveNamesTest, APartitionMountedThroughALoopDeviceIsRefusedOnTheFile) {
  const std::string mount_point = dir_.File("mnt");
  fs::create_directories(mount_point);
  ToolResult format = RunTool({"mkfs.ext2", "-q", Name("partition")});
  ASSERT_EQ(format.exitCode, 0) << format.output;
  ToolResult mount = RunTool({"mount", "-t", "ext2", Name("partition"), mount_point});
  ASSERT_EQ(mount.exitCode, 0) << mount.output;
  ProcessResult r = RunProcess(Side("A", {"MD", "\\NEW"}, Name("file")));
  RunTool({"umount", mount_point});
  EXPECT_EQ(r.exitCode, 702 % 256) << r.err;
  EXPECT_EQ(r.out, "\n[sysvolsh] Unable To Open Hard Drive Device\n  Partition Is Mounted At: " + mount_point + "\n");
}

// What one name wrote is what a shell on another reads, although the system still holds
// the old sectors of the second name (a program keeps it open): the shell reads afresh.
TEST_F(DriveNamesTest, WhatAnotherNameWroteIsWhatTheShellReads) {
  int reader = open(Name("loop").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::vector<uint8_t> old(8400 * 512);
  ASSERT_EQ(pread(reader, old.data(), old.size(), kFirstSector * 512), static_cast<ssize_t>(old.size()));
  ToolResult put = McopyIn(image(), kFirstSector, "\\NEW.TXT", "written through the file\r\n");
  ASSERT_EQ(put.exitCode, 0) << put.output;
  ProcessResult out = RunProcess(Side("A", {"COPYSYS2HD", "\\NEW.TXT", "C:\\NEW.TXT"}, Name("loop")));
  close(reader);
  EXPECT_EQ(out.exitCode, 0) << out.out << out.err;
  EXPECT_EQ(ReadFile(dir_.File("C/NEW.TXT")), "written through the file\r\n");
  // And the other way: what the shell wrote through the loop device is in the file.
  ProcessResult in = RunProcess(Side("A", CopyOf("A"), Name("loop")));
  EXPECT_EQ(in.exitCode, 0) << in.out << in.err;
  ExpectAllCopied("A");
  ExpectFsckClean();
}

}  // namespace
}  // namespace fixture
