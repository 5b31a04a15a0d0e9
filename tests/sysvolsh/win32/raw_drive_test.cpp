// The physical drive on Windows through the seam: which devices are opened with which
// rights and share modes, the geometry and device-number requests, the file pointer's moves
// and the dismount through the native calls.
#include <gtest/gtest.h>

#include "base/console.h"
#include "base/environment.h"
#include "base/error_codes.h"
#include "commands/display_commands.h"
#include "disk/sector_io.h"
#include "fat/partition.h"
#include "platform/platform.h"
#include "platform/win32/win32_api.h"
#include "sysvolsh/win32/fake_win32.h"

namespace fixture {
namespace {

constexpr const char* kDrive0 = "\\\\.\\PHYSICALDRIVE0";
constexpr const char* kDrive1 = "\\\\.\\PHYSICALDRIVE1";
constexpr const char* kDrive2 = "\\\\.\\PHYSICALDRIVE2";

// A geometry of exactly `units` units of 2,048 sectors.
FakeDisk DiskOfUnits(LONGLONG units) {
  FakeDisk d;
  d.cylinders = units * 2048;
  d.tracks_per_cylinder = 1;
  d.sectors_per_track = 1;
  d.size = static_cast<uint64_t>(units) * 2048 * 512;
  return d;
}

std::string TransferOpen(const char* name) {
  return std::string("CreateFileA ") + name + " access=C0000000 share=1 disposition=3 flags=0";
}
std::string QueryOpen(const char* name) {
  return std::string("CreateFileA ") + name + " access=0 share=3 disposition=3 flags=0";
}
std::string Geometry(const char* name) { return std::string("DeviceIoControl ") + name + " code=70000 in=0 out=24"; }
std::string Closed(const char* name) { return std::string("CloseHandle ") + name; }

const std::string kVolumeC = "CreateFileA \\\\.\\C: access=80000000 share=3 disposition=3 flags=80";
const std::string kDeviceNumberOfC = "DeviceIoControl \\\\.\\C: code=2D1080 in=0 out=12";

class RawDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::win32::ResetDismount();
    ::SetEnvironmentVariableA("SYSVOLSH_DEVICE", nullptr);
    console_.SetLogPath("NUL");
    console_.SetVerboseMode(false);
  }
  void TearDown() override { platform::win32::ResetDismount(); }
  FakeWin32 fake_;
  Console console_;
};

TEST_F(RawDrive, SearchOpensEachDriveSharedForReadingAndMeasuresItsGeometry) {
  fake_.disks[kDrive0] = DiskOfUnits(4499);
  fake_.disks[kDrive1] = DiskOfUnits(4500);
  CapturedStdout out;
  std::unique_ptr<Drive> drive = LocateHardDrive(console_);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->DeviceName(), kDrive1);
  std::vector<std::string> expected = {
      kVolumeC,
      TransferOpen(kDrive0), QueryOpen(kDrive0), Geometry(kDrive0), Closed(kDrive0), Closed(kDrive0),
      TransferOpen(kDrive1), QueryOpen(kDrive1), Geometry(kDrive1), Closed(kDrive1),
  };
  EXPECT_EQ(fake_.Calls({"CreateFileA", "DeviceIoControl \\\\.\\", "CloseHandle"}), expected);
}

TEST_F(RawDrive, SearchGivesUpWhenNoDriveIsLargeEnough) {
  fake_.disks[kDrive0] = DiskOfUnits(100);
  fake_.disks[kDrive2] = DiskOfUnits(4499);
  EXPECT_EQ(LocateHardDrive(console_), nullptr);
  std::vector<std::string> opens = fake_.Calls({"CreateFileA \\\\.\\PHYSICALDRIVE"});
  // Ten drives are tried; those that do not open are not measured.
  ASSERT_EQ(opens.size(), 10u + 2u);
  EXPECT_EQ(opens.back(), TransferOpen("\\\\.\\PHYSICALDRIVE9"));
  EXPECT_TRUE(fake_.Calls({"GetVersionExA", "NtOpenFile"}).empty()) << "nothing found, nothing dismounted";
}

TEST_F(RawDrive, TheDiskOfDriveCIsOpenedWithoutMeasuringIt) {
  fake_.c_disk = 2;
  fake_.disks[kDrive2] = DiskOfUnits(10);  // too small for the search, but not measured here
  CapturedStdout out;
  std::unique_ptr<Drive> drive = LocateHardDrive(console_);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->DeviceName(), kDrive2);
  std::vector<std::string> expected = {kVolumeC, kDeviceNumberOfC, "CloseHandle \\\\.\\C:", TransferOpen(kDrive2)};
  EXPECT_EQ(fake_.Calls({"CreateFileA", "DeviceIoControl \\\\.\\", "CloseHandle"}), expected);
  EXPECT_EQ(fake_.Calls({"NtOpenFile"}),
            std::vector<std::string>{"NtOpenFile \\Device\\Harddisk2\\Partition1 access=80000000 length=48 root=none "
                                     "attributes=40 share=3 options=0"});
}

TEST_F(RawDrive, AnAnswerOfAnotherSizeThanTwelveBytesIsNoDiskNumber) {
  fake_.c_disk = 2;
  fake_.c_answer_bytes = 8;
  fake_.disks[kDrive0] = DiskOfUnits(5000);
  CapturedStdout out;
  std::unique_ptr<Drive> drive = LocateHardDrive(console_);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->DeviceName(), kDrive0);  // found by the search
}

TEST_F(RawDrive, AFailedOpenOfTheDiskOfDriveCIsNotFollowedByASearch) {
  fake_.c_disk = 3;
  fake_.disks[kDrive0] = DiskOfUnits(5000);
  EXPECT_EQ(LocateHardDrive(console_), nullptr);
  EXPECT_EQ(fake_.Calls({"CreateFileA \\\\.\\PHYSICALDRIVE"}),
            std::vector<std::string>{TransferOpen("\\\\.\\PHYSICALDRIVE3")});
}

TEST_F(RawDrive, TheDismountBelongsToVistaAndLater) {
  for (DWORD major : {5u, 6u, 10u}) {
    SCOPED_TRACE(major);
    platform::win32::ResetDismount();
    fake_.calls.clear();
    fake_.major_version = major;
    fake_.disks[kDrive0] = DiskOfUnits(5000);
    CapturedStdout out;
    std::unique_ptr<Drive> drive = LocateHardDrive(console_);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(fake_.Calls({"NtOpenFile"}).size(), major >= 6 ? 1u : 0u);
  }
}

TEST_F(RawDrive, DismountLocksThenDismountsThroughTheNativeOpenAndClosesOnce) {
  CapturedStdout out;
  EXPECT_EQ(platform::DismountUtilityPartition(1, 1), 0);
  std::vector<std::string> expected = {
      "GetModuleHandleA ntdll.dll",
      "GetProcAddress NtOpenFile",
      "GetProcAddress NtClose",
      "GetProcAddress RtlInitUnicodeString",
      "NtOpenFile \\Device\\Harddisk1\\Partition1 access=80000000 length=48 root=none attributes=40 share=3 options=0",
      "DeviceIoControl \\Device\\Harddisk1\\Partition1 code=90018 in=0 out=0",
      "DeviceIoControl \\Device\\Harddisk1\\Partition1 code=90020 in=0 out=0",
      "NtClose \\Device\\Harddisk1\\Partition1",
  };
  EXPECT_EQ(fake_.calls, expected);
  EXPECT_EQ(out.Text(), "[DismountUtilityPartition] Status: 0(0x0)\n");
  // Once per process: the second call does nothing and says nothing.
  fake_.calls.clear();
  EXPECT_EQ(platform::DismountUtilityPartition(1, 1), 0);
  EXPECT_TRUE(fake_.calls.empty());
  EXPECT_EQ(out.Text(), "[DismountUtilityPartition] Status: 0(0x0)\n");
}

TEST_F(RawDrive, DismountFailuresAreOnlyPrinted) {
  struct Case {
    const char* what;
    std::set<std::string> missing;
    NTSTATUS open_status;
    DWORD lock_error, dismount_error;
    int status;
    std::string output;
    std::vector<std::string> volume_calls;
  } cases[] = {
      {"no NtClose", {"NtClose"}, 0, 0, 0, ERROR_PROC_NOT_FOUND,
       "[DismountUtilityPartition] Unable To GetProcAddress On NTDLL.DLL\n   for NtClose\n"
       "[DismountUtilityPartition] Status: 127(0x7F)\n",
       {}},
      {"the open fails", {}, static_cast<NTSTATUS>(0xC0000034), 0, 0, 0,
       "[DismountUtilityPartition] NtOpenFile, Disk 1 (Part 1) failed. Status: 0xC0000034\n"
       "[DismountUtilityPartition] Status: 0(0x0)\n",
       {"NtOpenFile"}},
      {"the lock fails", {}, 0, ERROR_ACCESS_DENIED, 0, 0,
       "[DismountUtilityPartition] FSCTL_LOCK_VOLUME failed with error code 5.\n   Force dismounting\n"
       "[DismountUtilityPartition] Status: 0(0x0)\n",
       {"NtOpenFile", "DeviceIoControl", "DeviceIoControl", "NtClose"}},
      {"the dismount fails", {}, 0, 0, ERROR_NOT_READY, ERROR_NOT_READY,
       "[DismountUtilityPartition] FSCTL_DISMOUNT_VOLUME failed with error code 21\n"
       "[DismountUtilityPartition] Status: 21(0x15)\n",
       {"NtOpenFile", "DeviceIoControl", "DeviceIoControl", "NtClose"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::win32::ResetDismount();
    fake_.calls.clear();
    fake_.missing_procedures = c.missing;
    fake_.open_status = c.open_status;
    fake_.lock_error = c.lock_error;
    fake_.dismount_error = c.dismount_error;
    CapturedStdout out;
    EXPECT_EQ(platform::DismountUtilityPartition(1, 1), c.status);
    EXPECT_EQ(out.Text(), c.output);
    std::vector<std::string> volume_calls;
    for (const std::string& call : fake_.Calls({"NtOpenFile", "DeviceIoControl", "NtClose"})) {
      volume_calls.push_back(call.substr(0, call.find(' ')));
    }
    EXPECT_EQ(volume_calls, c.volume_calls);
  }
}

class SectorTransfers : public RawDrive {
 protected:
  void SetUp() override {
    RawDrive::SetUp();
    fake_.disks[kDrive0] = DiskOfUnits(6000);  // about 6.3 GB
    drive_ = OpenHardDriveForReadWrite(console_, kDrive0);
    ASSERT_NE(drive_, nullptr);
    fake_.calls.clear();
  }
  std::unique_ptr<Drive> drive_;
  SectorBuffer buffer_;
};

TEST_F(SectorTransfers, EachReadMovesFromTheStartInStepsAndKeepsErrorBoxesAway) {
  uint8_t* buffer = buffer_.data();
  ASSERT_EQ(drive_->ReadHardDriveSector(3906251, buffer), 0);
  std::vector<std::string> expected = {
      "SetFilePointer \\\\.\\PHYSICALDRIVE0 distance=0 high=given method=FILE_BEGIN",
      "SetFilePointer \\\\.\\PHYSICALDRIVE0 distance=2000000000 high=given method=FILE_CURRENT",
      "SetFilePointer \\\\.\\PHYSICALDRIVE0 distance=512 high=given method=FILE_CURRENT",
      "SetErrorMode 8001",
      "ReadFile \\\\.\\PHYSICALDRIVE0 length=512 at=2000000512",
      "SetErrorMode 0",
  };
  EXPECT_EQ(fake_.calls, expected);
  EXPECT_EQ(buffer[0], FakeDisk::PatternAt(2000000512ull));
}

TEST_F(SectorTransfers, SectorsBeyondFourGibibytesAreReachedAndWritten) {
  const uint32_t sector = 12000000;  // 6,144,000,000 bytes in
  uint8_t* buffer = buffer_.data();
  for (int i = 0; i < 512; ++i) buffer[i] = static_cast<uint8_t>(255 - i % 256);
  ASSERT_EQ(drive_->WriteHardDriveSector(sector, buffer), 0);
  EXPECT_EQ(fake_.Calls({"WriteFile"}),
            std::vector<std::string>{"WriteFile \\\\.\\PHYSICALDRIVE0 length=512 at=6144000000"});
  // A new run keeps nothing of the write in memory: its read goes to the drive.
  drive_.reset();
  drive_ = OpenHardDriveForReadWrite(console_, kDrive0);
  std::fill(buffer, buffer + 512, 0);
  ASSERT_EQ(drive_->ReadHardDriveSector(sector, buffer), 0);
  EXPECT_EQ(buffer[0], 255);
  EXPECT_EQ(buffer[511], 0);
}

TEST_F(SectorTransfers, TheEndOfTheDriveReadsNothing) {
  EXPECT_EQ(drive_->ReadHardDriveSector(6000u * 2048, buffer_.data()), DISK_ERROR_SEEK_BEYOND_EOF);
}

TEST_F(SectorTransfers, ASecondOpenForWritingIsRefusedWhateverItsShareMode) {
  // The first open shares the drive for reading only, so the system refuses any other
  // writer; the shell sees the drive held and stops (Drive In Use).
  std::unique_ptr<Drive> second = OpenHardDriveForReadWrite(console_, kDrive0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->device().DriveAccess(), SectorDevice::Access::kHeld);
  EXPECT_EQ(drive_->device().DriveAccess(), SectorDevice::Access::kOwn);
  second.reset();
  // A size query asks for no access and is let through.
  EXPECT_EQ(GetDriveSizeMB(kDrive0), 6000u);
}

TEST_F(SectorTransfers, TheDriveFlushesThroughTheSystemsBuffers) {
  int error = 0;
  EXPECT_TRUE(drive_->device().Flush(&error));
  EXPECT_EQ(fake_.Calls({"FlushFileBuffers"}), std::vector<std::string>{"FlushFileBuffers \\\\.\\PHYSICALDRIVE0"});
}

TEST_F(RawDrive, SectorNumbersFromTwoToTheThirtyFirstOnPrintAsOnLinux) {
  fake_.disks[kDrive0] = DiskOfUnits(1500000);  // about 1.5 TiB
  std::unique_ptr<Drive> drive = OpenHardDriveForReadWrite(console_, kDrive0);
  ASSERT_NE(drive, nullptr);
  Partition part(*drive);
  LocalEnvironment environment;
  const std::string raw_line;
  bool echo = true;
  unsigned counter = 0;
  CommandContext context{part, console_, environment, raw_line, 0, echo, false, counter};
  std::string message;
  TokenArray tokens;
  tokens[0] = "DUMP";
  tokens[1] = "3000000000";
  CapturedStdout out;
  EXPECT_EQ(DumpCommand(context, message, tokens, 2), 0);
  EXPECT_EQ(out.Text().substr(0, 21), "Sector #: 3000000000\n") << "no negative number where long has 32 bits";
  tokens[1] = "4294967295";  // past the end of this drive
  EXPECT_EQ(DumpCommand(context, message, tokens, 2), DISK_ERROR_SEEK_BEYOND_EOF);
  EXPECT_NE(out.Text().find("Error 761, Reading Sector #: 4294967295\n"), std::string::npos) << out.Text();
}

}  // namespace
}  // namespace fixture
