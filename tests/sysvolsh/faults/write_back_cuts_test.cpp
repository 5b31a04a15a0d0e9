// The FAT write-back writes only the sectors that changed. A run cut off after any of its
// writes (as a kill leaves the partition) must leave both FAT copies on the drive equal when
// the cut falls between two write-backs, and copies that differ only inside a write-back,
// which the next mount refuses with 705. A FAT sector whose write failed is written again
// by the next write-back, so the copies end equal once the drive takes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "commands/copy_commands.h"
#include "commands/maintenance_commands.h"
#include "support/disk_image.h"
#include "support/fault_device.h"
#include "support/tools.h"
#include "sysvolsh/fat/engine_fixture.h"
#include "sysvolsh/mount_fixture.h"

namespace fixture {
namespace {

// A fault device that keeps every sector written, with its bytes, in order.
class RecordingDevice : public FaultDevice {
 public:
  using FaultDevice::FaultDevice;
  struct Written {
    uint32_t sector;
    std::vector<uint8_t> bytes;
  };
  std::vector<Written> record;

 protected:
  long WriteAt(uint64_t offset, const uint8_t* buffer, size_t length, int* error) override {
    long n = FaultDevice::WriteAt(offset, buffer, length, error);
    for (long at = 0; at + 512 <= n; at += 512)
      record.push_back({static_cast<uint32_t>((offset + at) / 512), std::vector<uint8_t>(buffer + at, buffer + at + 512)});
    return n;
  }
};

bool OnlyLostClusters(const std::string& fsck_output) {
  std::istringstream lines(fsck_output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.rfind("fsck.fat ", 0) != 0 && line != "Leaving filesystem unchanged." &&
        line.find(" files, ") == std::string::npos &&
        !(line.rfind("Reclaimed ", 0) == 0 && line.find("unused cluster") != std::string::npos))
      return false;
  }
  return true;
}

class WriteBackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // fsck.fat takes FAT16 from 4,085 clusters on: 4,300 clusters of one sector and 18-sector
    // FATs, so that a chain of a few hundred clusters spans two FAT sectors.
    Fat16Geometry g;
    g.totalSectors = 4400;
    g.sectorsPerCluster = 1;
    g.rootEntries = 64;
    Fat16Volume v(g);
    v.AddDirectory("\\D");
    v.AddDirectory("\\E");
    v.AddFile("\\D\\SMALL.TXT", "small\r\n");
    v.AddFile("\\D\\HUGE.BIN", Pattern(300 * 512 + 17, 1));  // its chain crosses a FAT sector
    v.AddFile("\\D\\MID.BIN", Pattern(40 * 512, 2));
    v.AddFile("\\D\\EMPTY.TXT", "");
    v.AddFile("\\E\\OLD.BIN", Pattern(90 * 512, 3));
    v.AddFile("\\KEEP.DAT", Pattern(7 * 512 + 3, 4));
    pristine_ = DiskImage::WithVolume(v, 2, 0xDE, kFirstSector);
    sectors_ = v.TotalSectors();
    std::filesystem::create_directories(dir_.File("SRC"));
    WriteFile(dir_.File("SRC/OLD.BIN"), Pattern(200 * 512 + 1, 5));  // replaces \E\OLD.BIN
    WriteFile(dir_.File("SRC/NEW1.BIN"), Pattern(260 * 512, 6));
    WriteFile(dir_.File("SRC/NEW2.TXT"), "two\r\n");
    setenv("DRIVE_ROOT", dir_.path().c_str(), 1);
    // The volume's FAT places, as the boot sector gives them.
    reserved_ = Load16(pristine_.bytes(), kFirstSector * 512 + 0x0E);
    sectors_per_fat_ = Load16(pristine_.bytes(), kFirstSector * 512 + 0x16);
  }

  std::string image() const { return dir_.File("disk.img"); }

  // A new run on the pristine image, its drive behind a `Device` from the end of the mount on.
  template <typename Device>
  Device* MountWith() {
    run_.reset();
    pristine_.Save(image());
    Device* in_front = nullptr;
    run_ = std::make_unique<Session>();
    EXPECT_EQ(run_->MountThrough(image(), &in_front), 0);
    return in_front;
  }
  // Ends the run (its drive closed).
  void EndRun() { run_.reset(); }

  int Run(CommandHandler handler, const std::vector<std::string>& words, std::string* said) {
    std::string message;
    ::testing::internal::CaptureStdout();
    int code = run_->Run(handler, words, &message);
    *said = message + ::testing::internal::GetCapturedStdout();
    return code;
  }

  bool IsFatSector(uint32_t sector) const {
    const uint32_t first = kFirstSector + reserved_;
    return sector >= first && sector < first + 2u * sectors_per_fat_;
  }
  bool CopiesEqual(const std::vector<uint8_t>& disk) const {
    const size_t fat1 = (kFirstSector + reserved_) * size_t{512};
    const size_t bytes = sectors_per_fat_ * size_t{512};
    return std::equal(disk.begin() + fat1, disk.begin() + fat1 + bytes, disk.begin() + fat1 + bytes);
  }
  // The mount of a new run on the image as it stands.
  int MountAgain() {
    Session next;
    ::testing::internal::CaptureStdout();
    int code = next.MountPath(image());
    ::testing::internal::GetCapturedStdout();
    return code;
  }

  // Every cut of the command's writes: between write-backs the copies are equal and the
  // partition sound for fsck.fat (lost clusters at most); inside one they may differ, and
  // then the next mount refuses them.
  void ExpectEveryCutSound(CommandHandler handler, const std::vector<std::string>& words) {
    RecordingDevice* device = MountWith<RecordingDevice>();
    std::string said;
    ASSERT_EQ(Run(handler, words, &said), 0) << said;
    const std::vector<RecordingDevice::Written> record = device->record;
    EndRun();
    ASSERT_FALSE(record.empty());
    std::vector<uint8_t> disk = pristine_.bytes();
    unsigned inside = 0, differing = 0;
    for (size_t k = 0; k <= record.size(); ++k) {
      if (k > 0) std::copy(record[k - 1].bytes.begin(), record[k - 1].bytes.end(), disk.begin() + record[k - 1].sector * 512);
      const bool in_write_back = k > 0 && k < record.size() && IsFatSector(record[k - 1].sector) && IsFatSector(record[k].sector);
      const bool equal = CopiesEqual(disk);
      SCOPED_TRACE("cut after " + std::to_string(k) + " of " + std::to_string(record.size()) + " writes");
      inside += in_write_back;
      if (equal) {
        // The fsck runs are what this test costs: one at each write-back's end and at the end.
        if (k == record.size() || (k > 0 && IsFatSector(record[k - 1].sector) && !in_write_back)) {
          WriteFile(image(), std::string(disk.begin(), disk.end()));
          ToolResult fsck = FsckPartition(image(), kFirstSector, sectors_);
          EXPECT_TRUE(fsck.exitCode == 0 || OnlyLostClusters(fsck.output)) << fsck.output;
        }
        continue;
      }
      ++differing;
      EXPECT_TRUE(in_write_back) << "the FAT copies differ between two write-backs";
      WriteFile(image(), std::string(disk.begin(), disk.end()));
      EXPECT_EQ(MountAgain(), FAT_TABLE_COMPARE_FAILED);
    }
    EXPECT_GT(inside, 0u);  // the cuts must fall inside write-backs too
    EXPECT_GT(differing, 0u);
  }

  DiskImage pristine_{1};
  uint32_t sectors_ = 0;
  uint16_t reserved_ = 0, sectors_per_fat_ = 0;
  TempDir dir_;
  std::unique_ptr<Session> run_;
};

TEST_F(WriteBackTest, EveryCutOfADeleteLeavesEqualCopiesOrOnesTheMountRefuses) {
  ExpectEveryCutSound(DelCommand, {"DEL", "\\D\\*.*", "-Y"});
}

TEST_F(WriteBackTest, EveryCutOfACopyLeavesEqualCopiesOrOnesTheMountRefuses) {
  ExpectEveryCutSound(CopyHd2SysCommand, {"COPYHD2SYS", "C:\\SRC\\*.*", "\\E"});
}

// DEL of \D in directory order: SMALL.TXT (FAT sector 0), HUGE.BIN (sectors 0 and 1),
// MID.BIN (sector 1), EMPTY.TXT (no chain). FAT1's sector 1 cannot be written at HUGE.BIN's
// write-back (its run and the sector again) nor at MID.BIN's; EMPTY.TXT changes no entry,
// and its write-back writes that sector again.
TEST_F(WriteBackTest, AFailedFatSectorIsWrittenAgainByTheNextWriteBack) {
  FaultDevice* device = MountWith<FaultDevice>();
  const uint32_t sector1 = kFirstSector + reserved_ + 1;
  unsigned attempts = 0;
  device->fail_write_if = [&](uint32_t s) { return s == sector1 && ++attempts <= 3; };
  std::string said;
  EXPECT_EQ(Run(DelCommand, {"DEL", "\\D\\*.*", "-Y"}, &said), UNABLE_TO_WRITE_FAT1);
  EXPECT_EQ(said, "ERROR: FAT1 Write Error: 740\nERROR: FAT1 Write Error: 740\n");
  EXPECT_EQ(attempts, 4u);
  EXPECT_EQ(std::count(device->written.begin(), device->written.end(), sector1), 1);
  EndRun();
  EXPECT_TRUE(CopiesEqual(ReadBytes(image())));
  EXPECT_EQ(MountAgain(), 0);
  ToolResult fsck = FsckPartition(image(), kFirstSector, sectors_);
  EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
  EXPECT_EQ(McopyOut(image(), kFirstSector, "\\KEEP.DAT"), Pattern(7 * 512 + 3, 4));
}

}  // namespace
}  // namespace fixture
