// Raw devices: substitutes with their fault hooks, what the system's use of a
// disk hides it from the lists, and the Linux layer on a real block device
// (a loop device, when the machine lets us make one): the claim that writes
// need, the dismount that lets the claim take hold, the flush, the
// partition-table refresh.
#include "device_fixture.h"
#include "platform/mounts.h"
#include "platform/rawdevice.h"
#include "platform/system.h"
#include "support/tools.h"

#include <cstring>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using vxmp_test::SimRoot;
using vxmp_test::SysfsDisk;
namespace fs = std::filesystem;

// Reads the disk at the moment of the call, so a kept result stays as it was when the disk changes
// later. Callers that dereference it directly need the disk to exist.
std::optional<platform::BlockDevice> Listed(const std::string& name) {
  return platform::ReadBlockDevice(name);
}

TEST(RawDeviceSubstitute, NeverGrowsAndSucceedsAtTheVolumeOperations) {
  SimRoot root;
  SysfsDisk disk;
  disk.size = 4096;
  root.AddDisk("sdb", disk);
  platform::RawDevice device;
  ASSERT_TRUE(device.Open(*Listed("sdb")));
  EXPECT_TRUE(device.IsSubstitute());
  EXPECT_TRUE(device.Lock());
  EXPECT_TRUE(device.Dismount());
  std::string bytes = vxmp_test::Pattern(3072);
  EXPECT_EQ(device.Write(bytes), 3072u);
  // The result is empty and the error is ENOSPC, yet the 1024 bytes that fit are in the file, as
  // the content check below shows. A failed write therefore does not mean that nothing changed.
  EXPECT_FALSE(device.Write(bytes));  // 1024 bytes fit, then the end
  EXPECT_EQ(platform::GetLastSystemError(), unsigned(ENOSPC));
  EXPECT_TRUE(device.Flush());
  EXPECT_TRUE(device.RereadPartitionTable());
  EXPECT_TRUE(device.Unlock());
  EXPECT_EQ(fs::file_size(root.Dev("sdb")), 4096u);
  EXPECT_TRUE(root.Read(root.Dev("sdb")) == bytes + bytes.substr(0, 1024));
  std::array<char, 4096> back;
  // The writes left the position at the end, so the read needs the rewind to see the data. At the
  // end Read returns the value 0, which differs from the empty result of a failure.
  EXPECT_TRUE(device.Rewind());
  EXPECT_EQ(device.Read(back), 4096u);
  EXPECT_EQ(device.Read(back), 0u);  // the end
}

TEST(RawDeviceSubstitute, ADriveThatChangedDoesNotOpen) {
  SimRoot root;
  SysfsDisk disk;
  disk.size = 4096;
  disk.description = "serial = ONE\nremovable = yes\nmedium = present\n";
  root.AddDisk("sdb", disk);
  // This snapshot holds serial ONE, and the description changes to TWO before Open. Open checks
  // the snapshot against the present state and refuses with ENODEV, so a swapped stick is not
  // taken for the one that was listed.
  std::optional<platform::BlockDevice> listed = Listed("sdb");
  root.Write(root.Dev("sdb.desc"), "serial = TWO\nremovable = yes\nmedium = present\n");
  platform::RawDevice device;
  EXPECT_FALSE(device.Open(*listed));
  EXPECT_EQ(platform::GetLastSystemError(), unsigned(ENODEV));
}

// A disk counts as held when it or its partition carries a file system mounted on the working
// directory or a folder above it, when it backs swap, or when it has an entry under holders. Paths
// are compared by whole components, so PKGx is not a folder above PKG.
TEST(DiskHeldBySystem, TheSystemsUsesOfADisk) {
  struct Case {
    const char* name;
    const char* holder;     // a file below sys/block/sdb, "" = none
    const char* mountinfo;  // with PKG for the working directory
    const char* swaps;
    bool held;
  } cases[] = {
      {"unused", "", "", "", false},
      {"root file system on a partition", "", "22 1 8:17 / / rw - ext4 /dev/sdb1 rw\n", "", true},
      {"the package folder's file system", "", "22 1 8:16 / PKG rw - vfat /dev/sdb rw\n", "", true},
      {"a folder above the package folder", "", "22 1 8:17 / PKGPARENT rw - vfat /dev/sdb1 rw\n", "", true},
      {"an automounted stick elsewhere", "", "22 1 8:17 / /media/x\\040y rw - vfat /dev/sdb1 rw\n", "", false},
      {"a name that only begins like the folder", "", "22 1 8:17 / PKGx rw - vfat /dev/sdb1 rw\n", "", false},
      {"another disk's mount", "", "22 1 8:33 / / rw - ext4 /dev/sdc1 rw\n", "", false},
      {"swap space", "", "", "Filename Type Size Used Priority\n/dev/sdb1 partition 1 0 -2\n", true},
      {"under LVM", "sdb1/holders/dm-0", "", "", true},
      {"under md", "holders/md0", "", "", true},
  };
  vxmp_test::TempFolder work;
  // Taken before the first SimRoot changes the working directory. The mount rows are built from
  // this path, so the check has to run from it too.
  std::string here = fs::current_path().string();
  for (const Case& c : cases) {
    SimRoot root;
    SysfsDisk disk;
    disk.size = 1 << 20;
    root.AddDisk("sdb", disk);
    root.Write(root.Root() / "sys/block/sdb/sdb1/partition", "1\n");
    // 8:17 is the number that the mount rows give for sdb1, which ties those rows to a partition
    // of sdb.
    root.Write(root.Root() / "sys/block/sdb/sdb1/dev", "8:17\n");
    fs::create_directories(root.Root() / "sys/block/sdb/holders");
    fs::create_directories(root.Root() / "sys/block/sdb/sdb1/holders");
    if (*c.holder) root.Write(root.Root() / "sys/block/sdb" / c.holder, "");
    std::string mounts = c.mountinfo;
    // PKGPARENT must be replaced first, because PKG is its beginning: in the other order it would
    // become the folder's path followed by PARENT.
    for (auto [token, path] : {std::pair{std::string("PKGPARENT"), fs::path(here).parent_path().string()},
                               std::pair{std::string("PKG"), here}}) {
      // The search starts again at the front after a replacement, so the inserted path must not
      // contain the token, or the loop would not end.
      for (size_t at; (at = mounts.find(token)) != std::string::npos;) mounts.replace(at, token.size(), path);
    }
    root.Write(root.Root() / "proc/self/mountinfo", mounts);
    root.Write(root.Root() / "proc/swaps", c.swaps);
    fs::current_path(here);  // SimRoot moved it
    EXPECT_EQ(platform::DiskHeldBySystem("sdb"), c.held) << c.name;
  }
}

TEST(ParseDeviceNumber, MajorColonMinor) {
  EXPECT_EQ(platform::ParseDeviceNumber("8:16"), makedev(8, 16));
  EXPECT_EQ(platform::ParseDeviceNumber("259:3"), makedev(259, 3));
  EXPECT_FALSE(platform::ParseDeviceNumber("8"));
  EXPECT_FALSE(platform::ParseDeviceNumber("8:16x"));
  EXPECT_FALSE(platform::ParseDeviceNumber(""));
}

// FAT12 and FAT16 share the name FAT, while FAT32 has its own. A volume made without -n has an
// empty label but still gives a result; 64 KiB of zeros gives none.
TEST(ReadVolumeInfo, FileSystemAndLabelAsWindowsNamesThem) {
  vxmp_test::TempFolder folder;
  struct Case {
    std::vector<std::string> mkfs;
    const char* fileSystem;
    const char* label;
  } cases[] = {
      {{"mkfs.fat", "-F", "16", "-n", "DIAGS"}, "FAT", "DIAGS"},
      {{"mkfs.fat", "-F", "32", "-n", "BIG"}, "FAT32", "BIG"},
      {{"mkfs.fat", "-F", "12"}, "FAT", ""},
  };
  for (const Case& c : cases) {
    std::string image = (folder.Path() / "volume.img").string();
    // With -C mkfs.fat creates the image and refuses one that exists, so the image of the previous
    // case has to go first.
    fs::remove(image);
    std::vector<std::string> argv = c.mkfs;
    argv.insert(argv.end(), {"-C", image, "40000"});
    ASSERT_EQ(fixture::RunTool(argv).exitCode, 0) << argv[2];
    std::optional<platform::VolumeInfo> info = platform::ReadVolumeInfo(image);
    ASSERT_TRUE(info) << argv[2];
    EXPECT_EQ(info->fileSystem, c.fileSystem);
    EXPECT_EQ(info->label, c.label);
  }
  folder.Write("zeros.img", std::string(65536, '\0'));
  EXPECT_FALSE(platform::ReadVolumeInfo((folder.Path() / "zeros.img").string()));
}

// ---- a real block device ----

fixture::ProcessResult Sh(const std::vector<std::string>& argv) {
  fixture::ProcessOptions options;
  options.argv = argv;
  options.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  options.timeoutSeconds = 30;
  return fixture::RunProcess(options);
}

// A loop device over an 8 MiB file of its own, with an ext2 file system
// that the test may mount.
class LoopDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired, "loop devices are for root");
    image_ = (folder_.Path() / "disk.img").string();
    folder_.Write("disk.img", "");
    fs::resize_file(image_, 8 << 20);
    fixture::ProcessResult attach = Sh({"losetup", "--find", "--show", "--partscan", image_});
    SKIP_UNLESS(attach.exitCode == 0, fixture::kSystemTestsRequired, "no loop device here: " + attach.err);
    node_ = attach.out.substr(0, attach.out.find('\n'));
    name_ = node_.substr(node_.rfind('/') + 1);
    ASSERT_EQ(Sh({"mkfs.ext2", "-q", node_}).exitCode, 0);
    mountPoint_ = (folder_.Path() / "mnt").string();
    fs::create_directories(mountPoint_);
  }
  void TearDown() override {
    if (node_.empty()) return;
    device_.Unlock();
    device_.Close();
    Sh({"umount", mountPoint_});
    Sh({"losetup", "--detach", node_});
  }
  bool Mount() { return Sh({"mount", "-t", "ext2", node_, mountPoint_}).exitCode == 0; }
  bool Mounted() const {
    std::ifstream in("/proc/self/mountinfo");
    std::string mounts(std::istreambuf_iterator<char>(in), {});
    return mounts.find(" " + mountPoint_ + " ") != std::string::npos;
  }
  bool ExclusiveOpenRefused() const {
    int fd = open(node_.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd >= 0) close(fd);
    return fd < 0 && errno == EBUSY;
  }

  vxmp_test::TempFolder folder_;
  std::string image_, node_, name_, mountPoint_;
  platform::RawDevice device_;
};

TEST_F(LoopDevice, WritesNeedTheClaimThatTheDismountLetsTakeHold) {
  ASSERT_TRUE(Mount());
  std::optional<platform::BlockDevice> disk = Listed(name_);
  ASSERT_TRUE(disk);
  ASSERT_TRUE(device_.Open(*disk));
  EXPECT_FALSE(device_.IsSubstitute());
  EXPECT_FALSE(platform::FindRemovableVolume(name_));  // a loop device is not removable

  std::string bytes = vxmp_test::Pattern(65536, 5);
  EXPECT_FALSE(device_.Write(bytes));
  EXPECT_EQ(platform::GetLastSystemError(), unsigned(EBUSY)) << "written without the claim";
  EXPECT_FALSE(device_.Lock()) << "claimed under a mounted file system";
  EXPECT_TRUE(Mounted());

  // Lock is not called again after its refusal above: Dismount unmounts and then makes the claim
  // take hold. Mounted() is checked before the exclusive open, since a mount alone would refuse
  // that too.
  EXPECT_TRUE(device_.Dismount());
  EXPECT_FALSE(Mounted());
  EXPECT_TRUE(ExclusiveOpenRefused()) << "the lock did not take hold after the dismount";
  EXPECT_TRUE(device_.Rewind());
  EXPECT_EQ(device_.Write(bytes), bytes.size());
  EXPECT_TRUE(device_.Flush());
  std::string back(bytes.size(), '\0');
  EXPECT_TRUE(device_.Rewind());
  EXPECT_EQ(device_.Read(back), back.size());
  EXPECT_TRUE(back == bytes);
  EXPECT_FALSE(Mount()) << "mounted while claimed";
  EXPECT_TRUE(device_.RereadPartitionTable()) << std::strerror(int(platform::GetLastSystemError()));

  EXPECT_TRUE(device_.Unlock());
  EXPECT_FALSE(ExclusiveOpenRefused());
  EXPECT_FALSE(device_.Unlock());  // nothing left to unlock
  EXPECT_TRUE(device_.Close());
  // Reading the backing file itself, after the device is closed, shows that the bytes went through
  // the loop device and not just into what it reads back.
  std::ifstream file(image_, std::ios::binary);
  std::string onDisk(bytes.size(), '\0');
  file.read(onDisk.data(), static_cast<std::streamsize>(onDisk.size()));
  EXPECT_TRUE(onDisk == bytes) << "the loop device's file does not hold the copy";
}

TEST_F(LoopDevice, AMountHoldingTheWorkingDirectoryHidesTheDisk) {
  EXPECT_FALSE(platform::DiskHeldBySystem(name_));
  ASSERT_TRUE(Mount());
  EXPECT_FALSE(platform::DiskHeldBySystem(name_));  // mounted, but not the package folder's
  fs::path old = fs::current_path();
  fs::current_path(mountPoint_);
  EXPECT_TRUE(platform::DiskHeldBySystem(name_));
  // A working directory inside the mount would keep it busy too, so it moves out first and the
  // open file alone causes the refusals below.
  fs::current_path(old);
  // A file system in use cannot be dismounted, and the disk is not claimed.
  int busy = open((fs::path(mountPoint_) / "open.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(busy, 0);
  ASSERT_TRUE(device_.Open(*Listed(name_)));
  EXPECT_FALSE(device_.Lock());
  EXPECT_FALSE(device_.Dismount());
  EXPECT_EQ(platform::GetLastSystemError(), unsigned(EBUSY));
  EXPECT_TRUE(Mounted());
  EXPECT_FALSE(device_.Write(std::string(512, 'x')));
  EXPECT_EQ(platform::GetLastSystemError(), unsigned(EBUSY));
  // This comes before TearDown, whose umount would fail while the file is open.
  close(busy);
}

}  // namespace
