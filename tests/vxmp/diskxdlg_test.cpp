// The per-diskette dialog headless, with the stand-in image tool: what the
// progress dialog shows while the copy is written and read back.
#include "device_fixture.h"
#include "devices/diskxdlg.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using vxmp_test::kDisketteBytes;
namespace fs = std::filesystem;

struct Shown {
  unsigned percent;
  std::string text;     // static 1027 of the progress dialog
  std::string caption;  // of the progress dialog
};

class RecordingDiskXDlg : public devices::CDiskXDlg {
 public:
  using CDiskXDlg::CDiskXDlg;
  std::vector<Shown> shown;

 protected:
  void OnTaskProgress(const ui::TaskProgress& progress) override {
    CDiskXDlg::OnTaskProgress(progress);
    if (ui::Dialog* top = ui::TopDialog(); top != nullptr && top->TemplateId() == 111) {
      shown.push_back({progress.percent, top->Item(1027).Text(), top->Caption()});
    }
  }
};

class DiskXDlgTest : public vxmp_test::HeadlessFixture {
 protected:
  DiskXDlgTest() {
    vxmp_test::AddFloppy(root_, "fd0", "2:0");
    fs::copy_file(VXMP_STANDIN, package_.Path() / "imgforge");
    package_.Write("media.cfg", "[Disk1]\n[Disk2]\n");
    package_.Write("disk2.img", image_);
    package_.Write("standin.images", "disk2.img Disk2\n");
    fs::current_path(package_.Path());
  }
  vxmp_test::SimRoot root_;
  vxmp_test::TempFolder package_;
  std::string image_ = vxmp_test::Pattern(kDisketteBytes, 4);
};

TEST_F(DiskXDlgTest, TheProgressDialogShowsTheCopyThenTheReadBack) {
  std::vector<devices::DisketteDrive> drives = devices::ListDisketteDrives();
  ASSERT_EQ(drives.size(), 1u);
  RecordingDiskXDlg dialog(drives[0], 2);
  dialog.SetIndex(2);
  int result = RunWithPerson(dialog, [&] {
    ASSERT_TRUE(WaitTop(110));
    backend_.Press(ui::IDOK);
    // Not WaitFor: the UI thread leaves its loop once the dialog has ended.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (Boxes().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  });
  EXPECT_EQ(result, ui::IDOK);
  ASSERT_EQ(dialog.shown.size(), 90u);  // 45 chunks written, 45 read back
  for (size_t i = 0; i < 45; ++i) {
    unsigned percent = static_cast<unsigned>(i * 32768 * 100 / kDisketteBytes);
    EXPECT_EQ(dialog.shown[i].percent, percent);
    EXPECT_EQ(dialog.shown[i].text, std::to_string(percent) + "%");
    EXPECT_EQ(dialog.shown[45 + i].text, "Verifying the copy: " + std::to_string(percent) + "%");
  }
  EXPECT_EQ(dialog.shown.back().text, "Verifying the copy: 97%");  // never 100 before the end
  EXPECT_EQ(dialog.shown[0].caption, "Copy Progress - Diskette 2 of 2");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "The diskette set was successfully created.");
  EXPECT_TRUE(root_.Read(root_.Dev("fd0")) == image_);
}

}  // namespace
