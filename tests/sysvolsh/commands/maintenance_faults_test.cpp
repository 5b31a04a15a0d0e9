// The maintenance and copy commands when a sector cannot be written or read: each reports
// the failure, and what it already changed leaves the partition sound.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/copy_commands.h"
#include "commands/maintenance_commands.h"
#include "disk/program_entry.h"
#include "fat/fat_table.h"
#include "shell/error_codes.h"
#include "support/fault_device.h"
#include "sysvolsh/fat/engine_fixture.h"

namespace fixture {
namespace {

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
    diags_ = OnDisk().ClusterOffset(2) / kSectorSize + kFirstSector;  // DIAGS's first sector
  }
  uint32_t diags_ = 0;
};

TEST_F(CommandFaultTest, MdGivesItsClusterBackWhenTheNewDirectoryCannotBeWritten) {
  FaultDevice* device = InstallFaultDevice();
  uint16_t expected_cluster = FindFreeCluster(2);
  uint32_t first = GetSectorOfCluster(expected_cluster);
  struct Case {
    uint32_t failing;
    std::string message;
  } cases[] = {
      {first, "Unable To Write Initial Sub-Directory[0]"},
      {first + 2, "Unable To Write Initial Sub-Directory[2]"},
      {Volume.RootDirSector, "Unable To Write Changed Sector Back To The Drive, Error: 740"},
  };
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
  message.clear();
  EXPECT_EQ(TouchCommand(message, Tokens({"TOUCH", "\\DIAGS\\A.TXT"}), 2), UNABLE_TO_WRITE_DIRECTORY);
  EXPECT_EQ(message, "Unable To Write Changed Sector Back To The Drive, Error: 740");
  Fat16Volume d = OnDisk();
  EXPECT_EQ(d.bytes()[d.DirEntryOffset("\\DIAGS", *d.FindEntry("\\DIAGS", "A.TXT")) + 11], 0x20);
  EXPECT_EQ(Load16(d.bytes(), d.DirEntryOffset("\\DIAGS", *d.FindEntry("\\DIAGS", "A.TXT")) + 24), kDefaultDate);
}

TEST_F(CommandFaultTest, DelPrintsEachFailedFileAndReturnsTheLastCode) {
  FaultDevice* device = InstallFaultDevice();
  device->fail_writes = {diags_};
  std::string message;
  ::testing::internal::CaptureStdout();
  int code = DelCommand(message, Tokens({"DEL", "\\DIAGS\\*.TXT"}), 2);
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
  ASSERT_EQ(DelCommand(message, Tokens({"DEL", "\\DIAGS\\*.*", "-y"}), 3), 0);
  FaultDevice* device = InstallFaultDevice();
  device->fail_reads = {diags_};
  EXPECT_EQ(RdCommand(message, Tokens({"RD", "\\DIAGS"}), 2), DISK_ERROR_READING_SECTOR);
  EXPECT_EQ(message, "Unable To Read/Load Hard Drive Sector: " + std::to_string(diags_));
  EXPECT_EQ(OnDisk().FatEntry(2), 0xFFFF);
  EXPECT_TRUE(OnDisk().FindEntry("\\", "DIAGS").has_value());
  ExpectFsckClean();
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
    FaultDevice* device = InstallFaultDevice();
    device->fail_flush = true;
    TokenArray tokens;
    for (size_t i = 0; i < c.words.size(); ++i) tokens[i] = c.words[i];
    std::string message;
    ::testing::internal::CaptureStdout();
    int code = c.handler(message, tokens, static_cast<unsigned>(c.words.size()));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(out, c.printed);
    EXPECT_EQ(device->flushes, 1u);
    // Nothing more goes on top of it in this run.
    device->fail_flush = false;
    const size_t writes = device->written.size();
    message.clear();
    EXPECT_NE(MdCommand(message, Tokens({"MD", "\\LATER"}), 2), 0);
    EXPECT_EQ(device->written.size(), writes);
  }
  EXPECT_TRUE(FileExists("APPEND2.TMP")) << "the rebuilt text stays until the drive holds it";
  std::filesystem::remove("APPEND2.TMP");
}

// A command's writes reach the drive once, whatever it wrote; a command that wrote nothing
// asks for no flush.
TEST_F(CommandFaultTest, EachCommandFlushesOnceAfterItsWritesAndOnlyThen) {
  for (int i = 0; i < 3; ++i) WriteFile(local("f" + std::to_string(i) + ".bin"), Pattern(5000, i));
  FaultDevice* device = InstallFaultDevice();
  std::string message;
  ASSERT_EQ(CopyHd2SysCommand(message, Tokens({"COPYHD2SYS", (local("") + "f*.bin").c_str(), "\\DIAGS"}), 3), 0)
      << message;
  EXPECT_EQ(device->flushes, 1u);
  ASSERT_EQ(DelCommand(message, Tokens({"DEL", "\\DIAGS\\*.*", "-Y"}), 3), 0) << message;
  EXPECT_EQ(device->flushes, 2u);
  ASSERT_EQ(DirCommand(message, Tokens({"DIR", "\\DIAGS"}), 2), 0) << message;
  ASSERT_EQ(CopySys2HdCommand(message, Tokens({"COPYSYS2HD", "\\README.TXT", local("x").c_str()}), 3),
            FILE_NOT_FOUND);
  EXPECT_EQ(device->flushes, 2u);
  ExpectFsckClean();
}

}  // namespace
}  // namespace fixture
