// The maintenance and copy commands when a sector cannot be written or read: each reports
// the failure, and what it already changed leaves the partition sound.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/copy_commands.h"
#include "commands/display_commands.h"
#include "commands/maintenance_commands.h"
#include "base/error_codes.h"
#include "fat/fat_table.h"
#include "support/fault_device.h"
#include "sysvolsh/fat/engine_fixture.h"

namespace fixture {
namespace {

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
  FaultDevice* device = this->device();
  uint16_t expected_cluster = part().fat.FindFreeCluster(2);
  uint32_t first = part().fat.GetSectorOfCluster(expected_cluster);
  struct Case {
    uint32_t failing;
    std::string message;
  } cases[] = {
      {first, "Unable To Write Initial Sub-Directory[0]"},
      {first + 2, "Unable To Write Initial Sub-Directory[2]"},
      {volume().RootDirSector, "Unable To Write Changed Sector Back To The Drive, Error: 740"},
  };
  for (const Case& c : cases) {
    device->fail_writes = {c.failing};
    std::string message;
    int code = session_.Run(MdCommand, {"MD", "\\NEW"}, &message);
    EXPECT_NE(code, 0) << c.message;
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(part().fat.FatLink(expected_cluster), 0) << c.message;
    EXPECT_EQ(OnDisk().FatEntry(expected_cluster), 0) << c.message;
    EXPECT_FALSE(OnDisk().FindEntry("\\", "NEW").has_value());
    ExpectFsckClean();
  }
  device->fail_writes.clear();
  std::string message;
  EXPECT_EQ(session_.Run(MdCommand, {"MD", "\\NEW"}, &message), 0) << message;
  EXPECT_EQ(OnDisk().FatEntry(expected_cluster), 0xFFFF);
  ExpectFsckClean();
}

TEST_F(CommandFaultTest, AttribAndTouchReportAnUnwritableDirectorySector) {
  FaultDevice* device = this->device();
  device->fail_writes = {diags_};
  std::string message;
  EXPECT_EQ(session_.Run(AttribCommand, {"ATTRIB", "\\DIAGS\\*.TXT", "+r"}, &message), UNABLE_TO_WRITE_DIRECTORY);
  EXPECT_EQ(message, "Unable To Write Changed Sector Back To The Drive, Error: 740");
  message.clear();
  EXPECT_EQ(session_.Run(TouchCommand, {"TOUCH", "\\DIAGS\\A.TXT"}, &message), UNABLE_TO_WRITE_DIRECTORY);
  EXPECT_EQ(message, "Unable To Write Changed Sector Back To The Drive, Error: 740");
  Fat16Volume d = OnDisk();
  EXPECT_EQ(d.bytes()[d.DirEntryOffset("\\DIAGS", *d.FindEntry("\\DIAGS", "A.TXT")) + 11], 0x20);
  EXPECT_EQ(Load16(d.bytes(), d.DirEntryOffset("\\DIAGS", *d.FindEntry("\\DIAGS", "A.TXT")) + 24), kDefaultDate);
}

TEST_F(CommandFaultTest, DelPrintsEachFailedFileAndReturnsTheLastCode) {
  FaultDevice* device = this->device();
  device->fail_writes = {diags_};
  std::string message;
  ::testing::internal::CaptureStdout();
  int code = session_.Run(DelCommand, {"DEL", "\\DIAGS\\*.TXT"}, &message);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, UNABLE_TO_WRITE_DIRECTORY);
  EXPECT_EQ(message, "");
  EXPECT_EQ(out,
            "Unable To Write Changed Sector Back To The Drive, Error: 740\n"
            "Unable To Write Changed Sector Back To The Drive, Error: 740\n");
  EXPECT_EQ(Mcopy("\\DIAGS\\B.TXT"), "b");
  ExpectFsckClean();
}

TEST_F(CommandFaultTest, RdRefusesADirectoryItCannotReadWhole) {
  std::string message;
  ASSERT_EQ(session_.Run(DelCommand, {"DEL", "\\DIAGS\\*.*", "-y"}, &message), 0);
  ASSERT_EQ(session_.MountPath(image()), 0);  // the next run, which has read nothing yet
  FaultDevice* device = this->device();
  device->fail_reads = {diags_};
  EXPECT_EQ(session_.Run(RdCommand, {"RD", "\\DIAGS"}, &message), DISK_ERROR_READING_SECTOR);
  EXPECT_EQ(message, "Unable To Read/Load Hard Drive Sector: " + std::to_string(diags_));
  EXPECT_EQ(OnDisk().FatEntry(2), 0xFFFF);
  EXPECT_TRUE(OnDisk().FindEntry("\\", "DIAGS").has_value());
  ExpectFsckClean();
}

// A sector of a file that cannot be read shows nothing that another command read: TYPE of
// B.TXT after TYPE of A.TXT, with B.TXT's only sector unreadable.
TEST_F(CommandFaultTest, AnUnreadableSectorShowsNothingOfAnotherFile) {
  Fat16Volume v;
  v.AddFile("\\A.TXT", "secret of a\r\n");
  v.AddFile("\\B.TXT", "bbbb\r\n");
  Mount(v);
  const Fat16Volume disk = OnDisk();
  const size_t entry = disk.DirEntryOffset("\\", *disk.FindEntry("\\", "B.TXT"));
  device()->fail_reads = {
      static_cast<uint32_t>(disk.ClusterOffset(Load16(disk.bytes(), entry + 26)) / kSectorSize) + kFirstSector};
  std::string message;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(session_.Run(TypeCommand, {"TYPE", "\\A.TXT"}, &message), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("secret of a"), std::string::npos);
  ::testing::internal::CaptureStdout();
  session_.Run(TypeCommand, {"TYPE", "\\B.TXT"}, &message);
  const std::string shown = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
}

// A drive that takes the writes and then fails to store them (the system reports it only at
// the flush): each command that wrote ends with its own write error instead of success, and
// the run writes nothing more on top of what the drive may or may not hold.
TEST_F(CommandFaultTest, ACommandWhoseWritesTheDriveDidNotTakeEndsWithItsWriteError) {
  const std::string source = local("new.bin");
  WriteFile(source, Pattern(3000, 1));
  const std::string not_written = "Unable To Write Changed Sector Back To The Drive, Error: 740";
  struct Case {
    std::vector<std::string> words;
    CommandHandler handler;
    int code;
    std::string message;
    std::string printed;
  } cases[] = {
      {{"MD", "\\NEW"}, MdCommand, UNABLE_TO_WRITE_DIRECTORY, not_written, ""},
      {{"REN", "\\DIAGS\\A.TXT", "C.TXT"}, RenCommand, UNABLE_TO_RENAME_FILE, not_written, ""},
      {{"DEL", "\\DIAGS\\*.TXT"}, DelCommand, UNABLE_TO_WRITE_DIRECTORY, not_written, ""},
      {{"ATTRIB", "\\DIAGS\\A.TXT", "+r"}, AttribCommand, UNABLE_TO_WRITE_DIRECTORY, not_written, ""},
      {{"TOUCH", "\\DIAGS\\NEW.TXT", "-C"}, TouchCommand, UNABLE_TO_WRITE_DIRECTORY, not_written, ""},
      {{"RD", "\\EMPTY"}, RdCommand, UNABLE_TO_REMOVE_DIR_NAME_ENTRY, not_written, ""},
      {{"COPYHD2SYS", source, "\\DIAGS"}, CopyHd2SysCommand, DISK_ERROR_WRITING_FILE, "  0 File(s) Copied (0).\n",
       "Error Writing Target File\n"},
      {{"APPENDFILE", "\\DIAGS\\A.TXT", source}, AppendFileCommand, DISK_ERROR_WRITING_FILE,
       "Error Writing Target File", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    Fat16Volume v;
    v.AddDirectory("\\DIAGS");
    v.AddDirectory("\\EMPTY");
    v.AddFile("\\DIAGS\\A.TXT", "a", 0x20);
    v.AddFile("\\DIAGS\\B.TXT", "b", 0x20);
    Mount(v);
    FaultDevice* device = this->device();
    device->fail_flush = true;
    std::string message;
    ::testing::internal::CaptureStdout();
    int code = session_.Run(c.handler, c.words, &message);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(out, c.printed);
    EXPECT_EQ(device->flushes, 1u);
    // Nothing more goes on top of it in this run.
    device->fail_flush = false;
    const size_t writes = device->written.size();
    message.clear();
    EXPECT_NE(session_.Run(MdCommand, {"MD", "\\LATER"}, &message), 0);
    EXPECT_EQ(device->written.size(), writes);
  }
  EXPECT_TRUE(FileExists("APPEND2.TMP")) << "the rebuilt text stays until the drive holds it";
  std::filesystem::remove("APPEND2.TMP");
}

// A command's writes reach the drive once, whatever it wrote; a command that wrote nothing
// asks for no flush.
TEST_F(CommandFaultTest, EachCommandFlushesOnceAfterItsWritesAndOnlyThen) {
  for (int i = 0; i < 3; ++i) WriteFile(local("f" + std::to_string(i) + ".bin"), Pattern(5000, i));
  FaultDevice* device = this->device();
  std::string message;
  ASSERT_EQ(session_.Run(CopyHd2SysCommand, {"COPYHD2SYS", local("") + "f*.bin", "\\DIAGS"}, &message), 0) << message;
  EXPECT_EQ(device->flushes, 1u);
  ASSERT_EQ(session_.Run(DelCommand, {"DEL", "\\DIAGS\\*.*", "-Y"}, &message), 0) << message;
  EXPECT_EQ(device->flushes, 2u);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(session_.Run(DirCommand, {"DIR", "\\DIAGS"}, &message), 0) << message;
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(session_.Run(CopySys2HdCommand, {"COPYSYS2HD", "\\README.TXT", local("x")}, &message), FILE_NOT_FOUND);
  EXPECT_EQ(device->flushes, 2u);
  ExpectFsckClean();
}

}  // namespace
}  // namespace fixture
