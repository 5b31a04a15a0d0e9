// Pointer clicks on the real wx windows, made as soon as a window is mapped,
// round after round: every flow button of the main dialog, Finished, the
// update dialog's Update and the other flows' Cancel. The built vxmp runs on an Xvfb of its own with
// substitute drives and the stand-in shell; xdotool clicks, and each click
// must start its flow every time: its dialog maps, or the update's progress
// and success show. A person's click on a visible, enabled button is never
// lost.
#include "device_fixture.h"
#include "support/requirements.h"
#include "ui/resource.h"
#include "update_fixture.h"
#include "x_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using vxmp_test::Window;
using vxmp_test::XSession;
namespace fs = std::filesystem;

constexpr const char* kMainCaption = "Click Test";
// Each round is one run of the program; its first click comes the moment the
// main dialog is mapped, the others the moment the dialog before has gone.
// The update dialog opened by that first click once came up behind the main
// dialog now and then (the main dialog's first focus, given after the click,
// raised it), and the click on Update fell on the main dialog; so every other
// round begins with Update, the rest with each other flow in turn. 120 rounds
// make 120 clicks on Update right after the update dialog is mapped (60 of
// them in a round's first flow), 480 on the other flows' Cancel and 720 on the
// main dialog: a click lost once in 15 goes unseen with odds of (14/15)^60,
// about 1 in 60, even in the first flows alone.
constexpr int kRounds = 120;
constexpr auto kFlowStarts = 20s;  // how long a click's flow may take to show (a loaded machine)

// A flow button and the dialog it opens.
struct Flow {
  ui::ControlId button;
  int templateId;
  const char* caption;
};
constexpr Flow kFlows[] = {
    {res::kUsbButton, res::kUsbDialog, "Install to USB Flash Drive"},
    {res::kCdButton, res::kCdDialog, "Create Bootable CD Image"},
    {res::kDisketteButton, res::kDisketteDialog, "Create Bootable Diskette Set"},
    {res::kImageButton, res::kImageDialog, "Create a Bootable Image"},
    {res::kUpdateButton, res::kUpdateDialog, "Update Diagnostic Partition"},
};

class ClicksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired,
                "the main dialog offers the USB flow and the update to administrators (root) only");
    std::string why = vxmp_test::StartXSession(display_);
    SKIP_UNLESS(why.empty(), vxmp_test::kRequireWxTests, why);
    // Template 101 (all five flows), a drive for the USB and diskette lists,
    // an update of one copy that the stand-in shell carries out at once.
    package_.SetMediaCfg(std::string("Package = ") + kMainCaption +
                         "\n[Disk1]\nSource = DIAGS\n[UP_DELETE]\nT,*.TMP\n[UP_COPY]\nDIAGS\\A.BIN \\DIAGS\\A.BIN\n");
    package_.SetNewVersion("A05");
    package_.Write("DIAGS/A.BIN", "a");
    package_.UseStandinShell();
    fs::copy_file(VXMP_BINARY, package_.Path() / "vxmp");
    vxmp_test::AddDriveForEachFlow(root_);
  }

  std::unique_ptr<vxmp_test::Background> Start(int round) const {
    std::vector<std::string> argv = {"env", "-u", "VXMP_SCRIPT", "VXMP_SYSROOT=" + root_.Root().string()};
    for (const std::string& variable : vxmp_test::WxEnvironment(*display_)) argv.push_back(variable);
    argv.push_back((package_.Path() / "vxmp").string());
    return std::make_unique<vxmp_test::Background>(argv, package_.Path() / ("vxmp." + std::to_string(round)));
  }

  // Clicks control id of window (template templateId) as soon as it is to be
  // seen (a window going while the X server is read hides the others for
  // that read); false when it is not.
  static bool ClickOn(const XSession& x, const Window& window, int templateId, ui::ControlId id) {
    auto deadline = std::chrono::steady_clock::now() + kFlowStarts;
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::optional<std::pair<int, int>> at = x.PointOf(window, templateId, id)) return x.Click(*at);
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Waits until no window of that name is mapped.
  static bool WaitGone(const XSession& x, const std::string& name) {
    auto deadline = std::chrono::steady_clock::now() + kFlowStarts;
    while (std::chrono::steady_clock::now() < deadline) {
      if (XSession::Named(x.Visible(), name) == nullptr) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  vxmp_test::PackageFolder package_;
  vxmp_test::SimRoot root_;
  std::unique_ptr<vxmp_test::VirtualDisplay> display_;
};

TEST_F(ClicksTest, EveryButtonTakesAClickMadeAsSoonAsItsWindowIsMapped) {
  XSession x(display_->Name());
  int mainClicks = 0, updateClicks = 0, cancelClicks = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::unique_ptr<vxmp_test::Background> vxmp = Start(round);
    ASSERT_TRUE(vxmp->Started());
    std::optional<Window> main = x.WaitFor(kMainCaption, 30s);
    ASSERT_TRUE(main) << vxmp->Output();
    // The first flow: Update, or another flow in turn (kFlows ends with Update).
    size_t first = round % 2 == 0 ? std::size(kFlows) - 1 : size_t(round / 2) % (std::size(kFlows) - 1);
    for (size_t k = 0; k < std::size(kFlows); ++k) {
      const Flow& flow = kFlows[(first + k) % std::size(kFlows)];
      SCOPED_TRACE(flow.caption);
      ASSERT_TRUE(ClickOn(x, *main, res::kMainDialog, flow.button))
          << "the button is not to be seen; mapped: " << x.Listing() << vxmp->Output();
      ++mainClicks;
      std::optional<Window> dialog = x.WaitFor(flow.caption, kFlowStarts);
      ASSERT_TRUE(dialog) << "the click on the main dialog's button was lost; " << vxmp->Output();
      bool update = flow.button == res::kUpdateButton;
      ASSERT_TRUE(ClickOn(x, *dialog, flow.templateId, update ? ui::IDOK : ui::IDCANCEL))
          << "the dialog's button is not to be seen; mapped: " << x.Listing() << vxmp->Output();
      if (update) {
        ++updateClicks;
        std::optional<Window> success = x.WaitFor("Success!", kFlowStarts);
        ASSERT_TRUE(success) << "the click on Update was lost; " << vxmp->Output();
        ASSERT_TRUE(x.Key(*success, "Return"));
      } else {
        ++cancelClicks;
      }
      ASSERT_TRUE(WaitGone(x, flow.caption)) << "the click on Cancel was lost; " << vxmp->Output();
    }
    ASSERT_TRUE(ClickOn(x, *main, res::kMainDialog, res::kFinishedButton));
    ++mainClicks;
    ASSERT_EQ(vxmp->WaitExit(kFlowStarts), 0) << "the click on Finished was lost; " << vxmp->Output();
  }
  EXPECT_EQ(mainClicks, kRounds * 6);
  EXPECT_EQ(updateClicks, kRounds);
  EXPECT_EQ(cancelClicks, kRounds * 4);
  // Every update ran: its pre-check and the copy of the old version, then the
  // deletion, the folder check and the copy.
  EXPECT_EQ(vxmp_test::ShellCommands(package_.StandinLog()).size(), size_t(kRounds) * 5);
}

}  // namespace
