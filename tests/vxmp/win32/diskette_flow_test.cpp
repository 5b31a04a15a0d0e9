// The diskette flow on Windows through the platform seam: the drive letter
// listed by its media types, the image tool started, and the diskette's
// volume locked around the raw copy, the copy flushed and read back before
// success, the volume unlocked and every handle closed, in that order.
#include "devices/diskxdlg.h"
#include "ui/headless.h"
#include "ui/layer.h"
// Last: the system headers' macros would rename the ui layer's names.
#include "fake_system.h"
#include "working_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr size_t kDisketteBytes = 1474560;

std::string Pattern(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 13 + i / 512);
  return bytes;
}

// The -i path of the image tool's command line: -i".\~DPxxxx.TMP".
std::string ImagePath(const std::wstring& line) {
  size_t at = line.find(L"-i\"");
  if (at == std::wstring::npos) return {};
  size_t end = line.find(L'"', at + 3);
  return std::string(line.begin() + static_cast<ptrdiff_t>(at + 3), line.begin() + static_cast<ptrdiff_t>(end));
}

class DisketteFlow : public ::testing::Test {
 protected:
  DisketteFlow() { ui::SetBackend(&backend_); }
  ~DisketteFlow() override {
    ui::SetMainWindow(ui::kNoWindow);
    ui::SetBackend(nullptr);
  }
  void SetUp() override {
    // The system's own disk 0 holds the Windows folder and this folder (Z:).
    for (char letter : {'C', 'Z'}) {
      system_.AddLetter(letter, DRIVE_FIXED);
      fake::Drive volume;
      volume.name = std::string(1, letter) + ":";
      volume.path = std::wstring(L"\\\\.\\") + static_cast<wchar_t>(letter) + L":";
      volume.extents = std::vector<DWORD>{0};
      system_.AddDrive(volume);
    }
    system_.AddLetter('A', DRIVE_REMOVABLE);
    fake::Drive a;
    a.name = "A:";
    a.path = L"\\\\.\\A:";
    a.mediaTypes = {F3_1Pt44_512, F3_720_512};
    a.bytes = kDisketteBytes;
    a.data = std::string(kDisketteBytes, '\xF6');
    system_.AddDrive(a);
    system_.OnProcessStart([](const fake::ProcessStart& start) -> std::optional<DWORD> {
      std::ofstream(ImagePath(start.commandLine), std::ios::binary) << Pattern(kDisketteBytes);
      return 0;
    });
  }

  fake::WorkingFolder folder_{"diskette_flow_test"};
  ui::HeadlessBackend backend_;
  fake::System system_;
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
  EXPECT_EQ(system_.DataOf("A:"), Pattern(kDisketteBytes));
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
  bool success = false;
  for (const ui::HeadlessEvent& e : backend_.Events()) {
    if (e.kind == ui::HeadlessEvent::Kind::Box && e.caption == "Success!") success = true;
  }
  EXPECT_TRUE(success);
  for (const auto& file : fs::directory_iterator(folder_.Path())) ADD_FAILURE() << "left behind: " << file.path();
}

}  // namespace
