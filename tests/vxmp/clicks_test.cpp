// Pointer clicks on the real windows of every backend that has them (wx;
// win32 in the wine pass), made as soon as a window is mapped, round after
// round: every flow button of the main dialog, Finished, the update dialog's
// Update and the other flows' Cancel. The vxmp under test runs on an Xvfb with substitute drives
// and the stand-in shell; xdotool clicks, and each click must start its flow
// every time: its dialog maps, or the update's progress and success show. A
// person's click on a visible, enabled button is never lost. The first round
// saves a picture of each window it meets (screenshots/clicks-BACKEND/ of the
// build folder), for a person to compare the backends' windows.
#include "device_fixture.h"
#include "support/requirements.h"
#include "ui/resource.h"
#include "update_fixture.h"
#include "x_session.h"

#include <gtest/gtest.h>
#include <tuple>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using vxmp_test::Window;
using vxmp_test::XSession;
namespace fs = std::filesystem;

constexpr const char* kMainCaption = "Click Test";
constexpr const char* kSaveTitle = "Select Location for the Image File";
// Each round is one run of the program; its first click comes the moment the
// main dialog is mapped, the others the moment the dialog before has gone.
// The update dialog opened by that first click once came up behind the main
// dialog now and then (the main dialog's first focus, given after the click,
// raised it), and the click on Update fell on the main dialog; so every other
// round begins with Update, the rest with each other flow in turn. 120 rounds
// make 120 clicks on Update right after the update dialog is mapped (60 of
// them in a round's first flow), 480 on the other flows' Cancel and 720 on the
// main dialog: a click lost once in 15 goes unseen with odds of (14/15)^60,
// about 1 in 60, even in the first flows alone. A Windows program under wine
// takes seconds to start where a Linux one takes milliseconds: its rounds are
// fewer.
int Rounds() { return vxmp_test::VxmpUnderTest().Emulated() ? 6 : 120; }
constexpr auto kFlowStarts = 20s;  // how long a click's flow may take to show (a loaded machine)

// A flow button and the dialog it opens.
struct Flow {
  ui::ControlId button;
  int templateId;
  const char* caption;
  const char* picture;
};
constexpr Flow kFlows[] = {
    {res::kUsbButton, res::kUsbDialog, "Install to USB Flash Drive", "usb-105"},
    {res::kCdButton, res::kCdDialog, "Create Bootable CD Image", "cd-109"},
    {res::kDisketteButton, res::kDisketteDialog, "Create Bootable Diskette Set", "diskette-107"},
    {res::kImageButton, res::kImageDialog, "Create a Bootable Image", "image-106"},
    {res::kUpdateButton, res::kUpdateDialog, "Update Diagnostic Partition", "update-144"},
};

// The backends with windows of the program under test.
std::vector<std::string> WindowedBackends() {
  std::vector<std::string> names;
  for (const std::string& name : vxmp_test::BuiltBackends()) {
    if (vxmp_test::ShowsWindows(name)) names.push_back(name);
  }
  return names;
}

class ClicksTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired,
                "the main dialog offers the USB flow and the update to administrators (root) only");
    std::string why = vxmp_test::StartXSession(display_, GetParam());
    SKIP_UNLESS(why.empty(), vxmp_test::kRequireWxTests, why);
    // Template 101 (all five flows), a drive for the USB and diskette lists,
    // an update of one copy that the stand-in shell carries out at once.
    package_.SetMediaCfg(std::string("Package = ") + kMainCaption +
                         "\n[Disk1]\nSource = DIAGS\n[UP_DELETE]\nT,*.TMP\n[UP_COPY]\nDIAGS\\A.BIN \\DIAGS\\A.BIN\n");
    package_.SetNewVersion("A05");
    package_.Write("DIAGS/A.BIN", "a");
    package_.Write("Version.txt", "OEM Version: A05\nComputers: Vorn Station 200, Vorn Tower 500;\n");
    package_.Write("readme.txt", "Click Test A05\r\n==============\r\n\r\nThe readme of the click test.\r\n");
    using vxmp_test::ProgramName;
    if (vxmp_test::VxmpUnderTest().Emulated()) {  // the Windows stand-in as UP\sysvolsh.exe
      fs::copy_file(vxmp_test::StandinUnderTest().Path(), package_.Path() / ("UP/" + ProgramName("sysvolsh")));
      package_.Write("standin.codes", "");
    } else {
      package_.UseStandinShell();
    }
    // The image tool is the stand-in, writing image.bin as the image.
    fs::copy_file(vxmp_test::StandinUnderTest().Path(), package_.Path() / ProgramName("imgforge"));
    package_.Write("image.bin", std::string(4096, 'i'));
    package_.Write("standin.images", "image.bin\n");
    fs::copy_file(vxmp_test::VxmpUnderTest().Path(), package_.Path() / ProgramName("vxmp"));
    vxmp_test::AddDriveForEachFlow(root_);
  }

  std::unique_ptr<vxmp_test::Background> Start(int round) const {
    std::vector<std::string> argv = {"env", "-u", "VXMP_SCRIPT", "VXMP_SYSROOT=" + root_.Root().string()};
    for (const std::string& variable : vxmp_test::WindowEnvironment(*display_, GetParam())) argv.push_back(variable);
    for (const std::string& word :
         vxmp_test::VxmpUnderTest().CopyArgv((package_.Path() / vxmp_test::ProgramName("vxmp")).string())) {
      argv.push_back(word);
    }
    return std::make_unique<vxmp_test::Background>(argv, package_.Path() / ("vxmp." + std::to_string(round)));
  }

  // Round 0 keeps a picture of window as NAME.png, once painted.
  void Picture(const XSession& x, const Window& window, const std::string& name) const {
    if (!pictures_) return;
    fs::path folder = fs::path(VXMP_PACKAGE_DIR).parent_path() / "screenshots" / ("clicks-" + GetParam());
    fs::create_directories(folder);
    EXPECT_TRUE(x.Picture(window, folder / (name + ".png"))) << name;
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
  bool pictures_ = false;
};

TEST_P(ClicksTest, EveryButtonTakesAClickMadeAsSoonAsItsWindowIsMapped) {
  XSession x(display_->Name());
  int mainClicks = 0, updateClicks = 0, cancelClicks = 0;
  const int rounds = Rounds();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pictures_ = round == 0;
    std::unique_ptr<vxmp_test::Background> vxmp = Start(round);
    ASSERT_TRUE(vxmp->Started());
    std::optional<Window> main = x.WaitFor(kMainCaption, 30s);
    ASSERT_TRUE(main) << vxmp->Output();
    Picture(x, *main, "main-101");
    if (pictures_) {  // the small dialogs behind the main dialog's links
      for (auto [link, caption, picture] : {std::tuple{res::kReadmeLink, "View Readme", "readme-141"},
                                            std::tuple{res::kSystemsLink, "Release Information", "release-108"}}) {
        ASSERT_TRUE(ClickOn(x, *main, res::kMainDialog, link));
        std::optional<Window> small = x.WaitFor(caption, kFlowStarts);
        ASSERT_TRUE(small) << vxmp->Output();
        Picture(x, *small, picture);
        ASSERT_TRUE(x.Key(*small, "Escape"));
        ASSERT_TRUE(WaitGone(x, caption));
      }
    }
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
      Picture(x, *dialog, flow.picture);
      bool update = flow.button == res::kUpdateButton;
      ASSERT_TRUE(ClickOn(x, *dialog, flow.templateId, update ? ui::IDOK : ui::IDCANCEL))
          << "the dialog's button is not to be seen; mapped: " << x.Listing() << vxmp->Output();
      if (update) {
        ++updateClicks;
        std::optional<Window> success = x.WaitFor("Success!", kFlowStarts);
        ASSERT_TRUE(success) << "the click on Update was lost; " << vxmp->Output();
        Picture(x, *success, "update-success");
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
  EXPECT_EQ(mainClicks, rounds * 6);
  EXPECT_EQ(updateClicks, rounds);
  EXPECT_EQ(cancelClicks, rounds * 4);
  // Every update ran: its pre-check and the copy of the old version, then the
  // deletion, the folder check and the copy.
  EXPECT_EQ(vxmp_test::ShellCommands(package_.StandinLog()).size(), size_t(rounds) * 5);
}

// The image flow by hand: "..." opens the save-file dialog, the file name is
// typed there and saved, OK makes the image: the file is there, the tool's.
TEST_P(ClicksTest, AnImageFileGoesWhereTheSaveDialogSays) {
  XSession x(display_->Name());
  pictures_ = true;
  std::unique_ptr<vxmp_test::Background> vxmp = Start(0);
  ASSERT_TRUE(vxmp->Started());
  std::optional<Window> main = x.WaitFor(kMainCaption, 30s);
  ASSERT_TRUE(main) << vxmp->Output();
  ASSERT_TRUE(ClickOn(x, *main, res::kMainDialog, res::kImageButton));
  std::optional<Window> image = x.WaitFor("Create a Bootable Image", kFlowStarts);
  ASSERT_TRUE(image) << vxmp->Output();
  ASSERT_TRUE(ClickOn(x, *image, res::kImageDialog, res::kImageBrowse));
  std::optional<Window> save = x.WaitFor(kSaveTitle, kFlowStarts);
  ASSERT_TRUE(save) << vxmp->Output();
  Picture(x, *save, "image-save-file");
  fixture::TempDir elsewhere;
  std::string chosen = elsewhere.File("chosen.img");
  // The file name field has the focus: the whole name replaces the offered one.
  ASSERT_TRUE(x.Key(*save, "ctrl+a"));
  ASSERT_TRUE(x.Type(*save, vxmp_test::ShownPath(chosen)));
  ASSERT_TRUE(x.Key(*save, "Return"));
  ASSERT_TRUE(WaitGone(x, kSaveTitle));
  ASSERT_TRUE(ClickOn(x, *image, res::kImageDialog, ui::IDOK));
  std::optional<Window> success = x.WaitFor("Success!", kFlowStarts);
  ASSERT_TRUE(success) << vxmp->Output();
  Picture(x, *success, "image-success");
  EXPECT_EQ(package_.Read("image.bin"), fixture::ReadFile(chosen));
  ASSERT_TRUE(x.Key(*success, "Return"));
  ASSERT_TRUE(WaitGone(x, "Success!"));
  ASSERT_TRUE(ClickOn(x, *main, res::kMainDialog, res::kFinishedButton));
  EXPECT_EQ(vxmp->WaitExit(kFlowStarts), 0) << vxmp->Output();
}

// Each layout of the main dialog, as media.cfg picks it, maps with its own
// caption and ends by its Finished button.
TEST_P(ClicksTest, EveryMainLayoutMapsAndFinishedEndsIt) {
  struct Layout {
    const char* mediaCfg;  // nullptr: none
    int templateId;
    const char* caption;
    const char* picture;
  };
  const Layout layouts[] = {
      {nullptr, res::kMainDialogNoDiskettes, "Mediquill", "main-102"},
      {"[OSPRYN]\n", res::kMainDialogOspryn, "Ospryn Distribution Package", "main-103"},
      {"Package = Torvale Service Kit\n[TORVALE]\n", res::kMainDialogTorvale, "Torvale Service Kit", "main-104"},
  };
  XSession x(display_->Name());
  pictures_ = true;
  for (size_t i = 0; i < std::size(layouts); ++i) {
    const Layout& layout = layouts[i];
    SCOPED_TRACE(layout.templateId);
    fs::remove(package_.Path() / "media.cfg");
    if (layout.mediaCfg != nullptr) package_.SetMediaCfg(layout.mediaCfg);
    std::unique_ptr<vxmp_test::Background> vxmp = Start(int(i));
    ASSERT_TRUE(vxmp->Started());
    std::optional<Window> main = x.WaitFor(layout.caption, 30s);
    ASSERT_TRUE(main) << vxmp->Output();
    Picture(x, *main, layout.picture);
    ASSERT_TRUE(ClickOn(x, *main, layout.templateId, res::kFinishedButton));
    EXPECT_EQ(vxmp->WaitExit(kFlowStarts), 0) << vxmp->Output();
  }
}

INSTANTIATE_TEST_SUITE_P(, ClicksTest, ::testing::ValuesIn(WindowedBackends()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ClicksTest);

}  // namespace
