// The maintenance and copy commands when a sector cannot be written or read: each reports
// the failure, and what it already changed leaves the partition sound.
#include <gtest/gtest.h>

#include "commands/copy_commands.h"
#include "commands/maintenance_commands.h"
#include "disk/program_entry.h"
#include "fat/fat_table.h"
#include "shell/error_codes.h"
#include "support/fault_device.h"
#include "sysvolsh/fat/engine_fixture.h"

namespace fixture {
namespace {

// Fills the array from index 0 and returns no count, so each caller passes the number of words
// itself: {"MD", "\\NEW"} goes with 2.
TokenArray Tokens(std::initializer_list<const char*> words) {
  TokenArray t;
  size_t i = 0;
  for (const char* w : words) t[i++] = w;
  return t;
}

class CommandFaultTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Fat16Volume v;
    v.AddDirectory("\\DIAGS");
    v.AddFile("\\DIAGS\\A.TXT", "a", 0x20);
    v.AddFile("\\DIAGS\\B.TXT", "b", 0x20);
    Mount(v);
    // DIAGS is added first and so holds cluster 2. Its byte offset within the volume becomes a
    // sector number, and adding kFirstSector turns that into the whole-disk number that the fault
    // lists use.
    diags_ = OnDisk().ClusterOffset(2) / kSectorSize + kFirstSector;  // DIAGS's first sector
  }
  uint32_t diags_ = 0;
};

TEST_F(CommandFaultTest, MdGivesItsClusterBackWhenTheNewDirectoryCannotBeWritten) {
  FaultDevice* device = InstallFaultDevice();
  uint16_t expected_cluster = FindFreeCluster(2);
  uint32_t first = GetSectorOfCluster(expected_cluster);
  // The failures are ordered by how far MD gets: the new cluster's first sector, its third sector
  // after two good writes, then the parent's root directory sector once the cluster itself is
  // written.
  struct Case {
    uint32_t failing;
    std::string message;
  } cases[] = {
      {first, "Unable To Write Initial Sub-Directory[0]"},
      {first + 2, "Unable To Write Initial Sub-Directory[2]"},
      {Volume.RootDirSector, "Unable To Write Changed Sector Back To The Drive, Error: 740"},
  };
  // Every round expects the same free cluster, so a cluster leaked by one case would also upset
  // the next. The entry is checked both through FatLink and in the image.
  for (const Case& c : cases) {
    device->fail_writes = {c.failing};
    std::string message;
    int code = MdCommand(message, Tokens({"MD", "\\NEW"}), 2);
    EXPECT_NE(code, 0) << c.message;
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(FatLink(expected_cluster), 0) << c.message;
    EXPECT_EQ(OnDisk().FatEntry(expected_cluster), 0) << c.message;
    EXPECT_FALSE(OnDisk().FindEntry("\\", "NEW").has_value());
    ExpectFsckClean();
  }
  // With the fault lifted, the same command must succeed and take the very cluster the failed
  // attempts gave back.
  device->fail_writes.clear();
  std::string message;
  EXPECT_EQ(MdCommand(message, Tokens({"MD", "\\NEW"}), 2), 0) << message;
  EXPECT_EQ(OnDisk().FatEntry(expected_cluster), 0xFFFF);
  ExpectFsckClean();
}

TEST_F(CommandFaultTest, AttribAndTouchReportAnUnwritableDirectorySector) {
  FaultDevice* device = InstallFaultDevice();
  device->fail_writes = {diags_};
  std::string message;
  EXPECT_EQ(AttribCommand(message, Tokens({"ATTRIB", "\\DIAGS\\*.TXT", "+r"}), 3), UNABLE_TO_WRITE_DIRECTORY);
  EXPECT_EQ(message, "Unable To Write Changed Sector Back To The Drive, Error: 740");
  // Cleared so that the identical text expected from TOUCH cannot be left over from ATTRIB.
  message.clear();
  EXPECT_EQ(TouchCommand(message, Tokens({"TOUCH", "\\DIAGS\\A.TXT"}), 2), UNABLE_TO_WRITE_DIRECTORY);
  EXPECT_EQ(message, "Unable To Write Changed Sector Back To The Drive, Error: 740");
  Fat16Volume d = OnDisk();
  // In a FAT directory entry, byte 11 holds the attributes and bytes 24 and 25 the write date.
  // Both must still have the values the volume was built with.
  EXPECT_EQ(d.bytes()[d.DirEntryOffset("\\DIAGS", *d.FindEntry("\\DIAGS", "A.TXT")) + 11], 0x20);
  EXPECT_EQ(Load16(d.bytes(), d.DirEntryOffset("\\DIAGS", *d.FindEntry("\\DIAGS", "A.TXT")) + 24), kDefaultDate);
}

TEST_F(CommandFaultTest, DelPrintsEachFailedFileAndReturnsTheLastCode) {
  FaultDevice* device = InstallFaultDevice();
  device->fail_writes = {diags_};
  std::string message;
  ::testing::internal::CaptureStdout();
  // Both files have their entries in the one failing sector, so two matches give two printed
  // lines, while the message string stays empty.
  int code = DelCommand(message, Tokens({"DEL", "\\DIAGS\\*.TXT"}), 2);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, UNABLE_TO_WRITE_DIRECTORY);
  EXPECT_EQ(message, "");
  EXPECT_EQ(out,
            "Unable To Write Changed Sector Back To The Drive, Error: 740\n"
            "Unable To Write Changed Sector Back To The Drive, Error: 740\n");
  // The contents must still be readable, which shows that the failed delete did not release the
  // file's chain.
  EXPECT_EQ(Mcopy("\\DIAGS\\B.TXT"), "b");
  ExpectFsckClean();
}

TEST_F(CommandFaultTest, RdRefusesADirectoryItCannotReadWhole) {
  std::string message;
  // DIAGS is emptied before the fault is installed, so the refusal can only come from the
  // unreadable sector and not from files still inside.
  ASSERT_EQ(DelCommand(message, Tokens({"DEL", "\\DIAGS\\*.*", "-y"}), 3), 0);
  FaultDevice* device = InstallFaultDevice();
  device->fail_reads = {diags_};
  EXPECT_EQ(RdCommand(message, Tokens({"RD", "\\DIAGS"}), 2), DISK_ERROR_READING_SECTOR);
  EXPECT_EQ(message, "Unable To Read/Load Hard Drive Sector: " + std::to_string(diags_));
  EXPECT_EQ(OnDisk().FatEntry(2), 0xFFFF);
  EXPECT_TRUE(OnDisk().FindEntry("\\", "DIAGS").has_value());
  ExpectFsckClean();
}

}  // namespace
}  // namespace fixture
