// The diskette flow on Windows through the platform seam: the drive letter
// listed by its media types, the image tool started, and the diskette's
// volume locked around the raw copy, the copy flushed and read back before
// success, the volume unlocked and every handle closed, in that order.
#include "devices/diskxdlg.h"
// Last: the system headers' macros would rename the ui layer's names.
#include "flow_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr size_t kDisketteBytes = 1474560;

std::string Image() { return fake::Pattern(kDisketteBytes, 13); }

class DisketteFlow : public fake::FlowTest {
 protected:
  DisketteFlow() : FlowTest("diskette_flow_test") {}
  void SetUp() override {
    system_.AddLetter('A', DRIVE_REMOVABLE);
    fake::Drive a;
    a.name = "A:";
    a.path = L"\\\\.\\A:";
    a.mediaTypes = {F3_1Pt44_512, F3_720_512};
    a.bytes = kDisketteBytes;
    a.data = std::string(kDisketteBytes, '\xF6');
    system_.AddDrive(a);
    fake::MakeImagesOf(system_, Image());
  }

};

TEST_F(DisketteFlow, TheVolumeIsLockedAroundTheCopyAndUnlockedAfterIt) {
  std::vector<devices::DisketteDrive> drives = devices::ListDisketteDrives();
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].device.name, "A:");
  devices::CDiskXDlg dialog(drives[0], 1);
  dialog.SetIndex(1);
  std::thread person([&] {
    ASSERT_TRUE(backend_.WaitFor([] {
      ui::Dialog* top = ui::TopDialog();
      return top != nullptr && top->TemplateId() == 110 && top->IsWindowEnabled();
    }, 10s));
    backend_.Press(1);
  });
  dialog.DoModal();
  person.join();

  std::vector<fake::ProcessStart> starts = system_.ProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].application, L".\\imgforge.exe");
  EXPECT_EQ(system_.DataOf("A:"), Image());
  // The drive is opened for writing only once the image is built (and the
  // drive checked again to be the one listed), then locked for the copy.
  Strings all = system_.Calls({"A:", "CreateProcessW"});
  auto tool = std::find_if(all.begin(), all.end(), [](const std::string& l) { return l.rfind("CreateProcessW", 0) == 0; });
  auto open = std::find(all.begin(), all.end(), "CreateFileW A: rw share r no-buffering write-through");
  ASSERT_NE(open, all.end());
  EXPECT_LT(tool, open);
  const Strings expected = {
      "CreateFileW A: rw share r no-buffering write-through",
      "DeviceIoControl A: IOCTL_STORAGE_GET_DEVICE_NUMBER",
      "DeviceIoControl A: IOCTL_STORAGE_QUERY_PROPERTY adapter",
      "DeviceIoControl A: FSCTL_LOCK_VOLUME",
      "WriteFile A: 32768 x 45",
      "FlushFileBuffers A:",
      "ReadFile A: 32768 x 45",
      "DeviceIoControl A: FSCTL_UNLOCK_VOLUME",
      "CloseHandle A:",
  };
  EXPECT_EQ(Strings(open, all.end()), expected);
  EXPECT_EQ(system_.OpenHandles(), Strings{});
  EXPECT_TRUE(ShowedSuccess());
  for (const auto& file : fs::directory_iterator(folder_.Path())) ADD_FAILURE() << "left behind: " << file.path();
}

}  // namespace
