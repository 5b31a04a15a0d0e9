// The partition update in the real wx window, driven as a person drives it:
// the built vxmp on an Xvfb of its own, pointer clicks by xdotool, and the
// windows read back from the X server. The update dialog gives way to the
// progress dialog for the whole update, the "Success!" box ends it, and the
// main dialog takes no click meanwhile: a second Update would open a second
// update dialog whose shells ran between the first one's.
#include "app/vxmpdlg.h"
#include "support/tools.h"
#include "ui/templates.h"
#include "update_fixture.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

constexpr int kMainTemplate = 102;  // the media.cfg below has no [Disk1]
constexpr const char* kMainCaption = "Click Test";
constexpr const char* kUpdateCaption = "Update Diagnostic Partition";
constexpr const char* kProgressCaption = "Diagnostic Partition Update Progress";
constexpr const char* kSuccessCaption = "Success!";
// Many steps, each a shell run; two of them are held (standin.hold) until the
// windows have been read while they run.
constexpr int kCopies = 150;
constexpr size_t kCopySize = 32 * 1024;

// The files of the copies: F100.BIN, F101.BIN, ..., each of one letter.
std::string CopyName(int i) { return "F" + std::to_string(100 + i) + ".BIN"; }
std::string CopyBytes(int i) { return std::string(kCopySize, char('a' + i % 26)); }

std::string Joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "none" : text;
}

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct Window {
  std::string id;
  std::string name;
  Box box;
};

// xdotool and xwininfo against one display; windows by their X ids in decimal.
class XSession {
 public:
  explicit XSession(std::string display) : env_{"DISPLAY=" + display} {}

  // The top-level windows that are mapped, with their names and places,
  // topmost first (xwininfo lists the stacking order from the top; xdotool
  // knows which are mapped).
  std::vector<Window> Visible() const {
    std::set<unsigned long> mapped;
    std::istringstream ids(Run({"xdotool", "search", "--onlyvisible", "--name", "."}).output);
    // A window that goes while xdotool reads it adds an error line.
    for (std::string id; std::getline(ids, id);) {
      if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) mapped.insert(std::stoul(id));
    }
    std::vector<Window> windows;
    std::istringstream lines(Run({"xwininfo", "-root", "-children"}).output);
    for (std::string line; std::getline(lines, line);) {
      // '     0x2000f8 "Caption": ("vxmp" "Vxmp")  641x614+479+193  +479+193'
      size_t hex = line.find("0x"), open = line.find('"'), close = line.find("\": (");
      if (hex == std::string::npos || open == std::string::npos || close == std::string::npos) continue;
      Window w;
      w.id = std::to_string(std::stoul(line.substr(hex), nullptr, 16));
      w.name = line.substr(open + 1, close - open - 1);
      if (mapped.count(std::stoul(w.id)) == 0) continue;
      size_t geometry = line.find(")  ", close);
      if (geometry == std::string::npos ||
          std::sscanf(line.c_str() + geometry + 3, "%dx%d+%d+%d", &w.box.w, &w.box.h, &w.box.x, &w.box.y) != 4) {
        continue;
      }
      windows.push_back(w);
    }
    return windows;
  }
  static const Window* Named(const std::vector<Window>& windows, const std::string& name) {
    for (const Window& w : windows) {
      if (w.name == name) return &w;
    }
    return nullptr;
  }
  // Polls until a window of that name is mapped.
  std::optional<Window> WaitFor(const std::string& name, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<Window> windows = Visible();
      if (const Window* w = Named(windows, name)) return *w;
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }
  // The point of control `id` of a window showing template `templateId`,
  // scaled from dialog units by the window's size, that no other window
  // covers (the progress dialog sits in the middle of the screen).
  std::optional<std::pair<int, int>> PointOf(const Window& window, int templateId, ui::ControlId id) const {
    const ui::DialogTemplate* t = ui::FindTemplate(templateId);
    const ui::Rect r = t->Find(id)->rect;
    std::vector<Window> above = Visible();
    auto self = std::find_if(above.begin(), above.end(), [&](const Window& w) { return w.id == window.id; });
    if (self == above.end()) return std::nullopt;
    above.erase(self, above.end());
    int y = window.box.y + (r.y + r.h / 2) * window.box.h / t->rect.h;
    for (int u = r.x + 2; u < r.Right() - 2; u += 2) {
      int x = window.box.x + u * window.box.w / t->rect.w;
      bool covered = false;
      for (const Window& o : above) covered = covered || o.box.Contains(x, y);
      if (!covered) return std::make_pair(x, y);
    }
    return std::nullopt;
  }
  // A click of button 1 (left) or 3 (right, the context menu).
  bool Click(std::pair<int, int> at, int button = 1) const {
    // The X server takes the move and the click in this order.
    return Run({"xdotool", "mousemove", std::to_string(at.first), std::to_string(at.second), "click",
                std::to_string(button)})
               .exitCode == 0;
  }
  // The keyboard: the window gets the focus, then the key.
  bool Key(const Window& window, const std::string& key) const {
    return Run({"xdotool", "windowfocus", "--sync", window.id, "key", key}).exitCode == 0;
  }

 private:
  fixture::ToolResult Run(const std::vector<std::string>& argv) const { return fixture::RunTool(argv, env_); }
  std::vector<std::string> env_;
};

// What the windows showed while the update ran, polled from the X server.
struct Seen {
  int progressPolls = 0;            // polls that found the progress dialog up
  std::vector<size_t> heldWithProgress;  // the held steps it was seen up at
  int progressWithUpdate = 0;       // ... with the update dialog up beside it
  std::set<std::string> updateIds;  // every update dialog that was ever up
  size_t stepsAtFirstProgress = 0, stepsAtLastProgress = 0;
  bool clickedAgain = false;        // Update of the main dialog, during the update
  std::set<std::string> others;     // windows besides the dialogs (a context menu)
  std::optional<Window> success;
};

class UpdateClicksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired,
                "the main dialog offers the update to administrators (root) only");
    std::string why = vxmp_test::StartWxDisplay(display_);
    for (const char* tool : {"xdotool", "xwininfo"}) {
      if (why.empty() && fixture::RunTool({"sh", "-c", std::string("command -v ") + tool}).exitCode != 0) {
        why = std::string(tool) + " is not installed (scripts/setup.sh installs it)";
      }
    }
    SKIP_UNLESS(why.empty(), vxmp_test::kRequireWxTests, why);
  }

  // The package: many small copies, recorded on their way to the real shell.
  void LayPackage() {
    std::string media = std::string("Package = ") + kMainCaption + "\n[UP_DELETE]\nT,*.TMP\n[UP_COPY]\n";
    for (int i = 0; i < kCopies; ++i) {
      package_.Write("DIAGS/" + CopyName(i), CopyBytes(i));
      media += "DIAGS\\" + CopyName(i) + " \\DIAGS\\" + CopyName(i) + "\n";
    }
    package_.SetMediaCfg(media);
    package_.SetNewVersion("A05");
    package_.RecordRealShell();
    fixture::Fat16Volume volume;
    volume.AddDirectory("\\DIAGS");
    volume.AddFile("\\DIAGS\\VORNDIAG.INI", "[DiagVersion]\r\nOLD1\r\n");
    volume.AddFile("\\DIAGS\\A.TMP", "a");
    package_.SetDisk(vxmp_test::UtilityDisk(volume));
    fs::copy_file(VXMP_BINARY, package_.Path() / "vxmp");
    fs::create_directories(package_.Path() / "root/tmp");
  }

  size_t StepsRun() const { return vxmp_test::ShellCommands(package_.StandinLog()).size(); }

  // Holds the runs of these steps (numbered from 1) until Release.
  void Hold(const std::vector<size_t>& steps) {
    std::string lines;
    for (size_t step : steps) lines += std::to_string(step) + "\n";
    package_.Write("standin.hold", lines);
  }
  void Release(size_t step) { package_.Write("standin.go." + std::to_string(step), ""); }

  // Polls the windows until the success box is up, or a while after the
  // last step, clicking the main dialog's Update and then its context menu
  // once the progress dialog shows; a held step is released once the
  // progress dialog has been seen while it runs.
  Seen WatchUpdate(const XSession& x, const Window& main, const Window& first, size_t steps,
                   const std::vector<size_t>& held) {
    Seen seen;
    seen.updateIds.insert(first.id);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!seen.success && std::chrono::steady_clock::now() < deadline) {
      std::vector<Window> windows = x.Visible();
      const Window* progress = XSession::Named(windows, kProgressCaption);
      const Window* update = XSession::Named(windows, kUpdateCaption);
      if (update != nullptr) seen.updateIds.insert(update->id);
      if (const Window* box = XSession::Named(windows, kSuccessCaption)) seen.success = *box;
      for (const Window& w : windows) {
        if (w.name != kMainCaption && w.name != kProgressCaption && w.name != kUpdateCaption &&
            w.name != kSuccessCaption) {
          seen.others.insert(w.name);
        }
      }
      size_t run = StepsRun();
      if (progress != nullptr) {
        if (seen.progressPolls++ == 0) seen.stepsAtFirstProgress = run;
        seen.stepsAtLastProgress = run;
        if (update != nullptr) ++seen.progressWithUpdate;
        if (seen.progressPolls == 1) {
          auto at = x.PointOf(main, kMainTemplate, app::kUpdateButton);
          seen.clickedAgain = at && x.Click(*at) && x.Click(*at, 3);
        }
        size_t next = seen.heldWithProgress.size();
        if (next < held.size() && run == held[next]) {
          seen.heldWithProgress.push_back(run);
          Release(run);
        }
      }
      if (!seen.others.empty()) break;  // an error box, say: nobody here will answer it
      if (run == steps) deadline = std::min(deadline, std::chrono::steady_clock::now() + 5s);
      std::this_thread::sleep_for(20ms);
    }
    return seen;
  }

  vxmp_test::PackageFolder package_;
  std::unique_ptr<vxmp_test::VirtualDisplay> display_;
};

TEST_F(UpdateClicksTest, ProgressShowsThroughoutAndTheMainDialogTakesNoClick) {
  LayPackage();
  std::vector<std::string> argv = {"env", "-u", "VXMP_SCRIPT", "VXMP_SYSROOT=" + (package_.Path() / "root").string()};
  for (const std::string& variable : vxmp_test::WxEnvironment(*display_)) argv.push_back(variable);
  argv.push_back((package_.Path() / "vxmp").string());
  vxmp_test::Background vxmp(argv, package_.Path() / "vxmp.out");
  ASSERT_TRUE(vxmp.Started());
  XSession x(display_->Name());

  std::optional<Window> main = x.WaitFor(kMainCaption, 30s);
  ASSERT_TRUE(main) << vxmp.Output();
  auto updateButton = x.PointOf(*main, kMainTemplate, app::kUpdateButton);
  ASSERT_TRUE(updateButton && x.Click(*updateButton));
  std::optional<Window> update = x.WaitFor(kUpdateCaption, 30s);
  ASSERT_TRUE(update) << vxmp.Output();
  size_t stepsBefore = StepsRun();  // the pre-checks
  // The deletion, the update's first step, and a copy halfway through.
  const std::vector<size_t> held = {stepsBefore + 1, stepsBefore + 2 + kCopies / 2};
  Hold(held);
  auto updateOk = x.PointOf(*update, 144, ui::IDOK);
  ASSERT_TRUE(updateOk && x.Click(*updateOk));

  size_t steps = stepsBefore + 2 + kCopies;  // the deletion, the folder check and every copy
  Seen seen = WatchUpdate(x, *main, *update, steps, held);
  ASSERT_TRUE(seen.success) << "no success box; other windows: " << Joined(seen.others) << "; shell runs "
                            << StepsRun() << " of " << steps << "; " << vxmp.Output();
  // Up while the update ran, from one step to later ones, alone.
  EXPECT_EQ(seen.heldWithProgress, held);
  EXPECT_LT(seen.stepsAtFirstProgress, stepsBefore + kCopies);
  EXPECT_GT(seen.stepsAtLastProgress, seen.stepsAtFirstProgress);
  EXPECT_EQ(seen.progressWithUpdate, 0);
  EXPECT_TRUE(seen.clickedAgain);
  EXPECT_EQ(seen.updateIds.size(), 1u) << "a second update dialog opened";
  EXPECT_TRUE(seen.others.empty()) << "a menu or box came up: " << Joined(seen.others);
  std::vector<Window> atEnd = x.Visible();
  EXPECT_EQ(XSession::Named(atEnd, kProgressCaption), nullptr) << "the progress dialog outlived the update";

  ASSERT_TRUE(x.Key(*seen.success, "Return"));
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline && XSession::Named(x.Visible(), kSuccessCaption) != nullptr) {
    std::this_thread::sleep_for(50ms);
  }
  std::vector<Window> after = x.Visible();
  EXPECT_EQ(XSession::Named(after, kSuccessCaption), nullptr);
  EXPECT_EQ(XSession::Named(after, kUpdateCaption), nullptr);
  ASSERT_NE(XSession::Named(after, kMainCaption), nullptr);
  // The main dialog takes clicks again; Finished ends the program.
  auto finished = x.PointOf(*main, kMainTemplate, app::kFinishedButton);
  ASSERT_TRUE(finished && x.Click(*finished));
  EXPECT_EQ(vxmp.WaitExit(30s), 0) << vxmp.Output();

  // One update, its shell runs one after another: the pre-checks, the
  // deletion, the folder check and every copy, nothing from a second dialog.
  Strings commands = vxmp_test::ShellCommands(package_.StandinLog());
  ASSERT_EQ(commands.size(), steps);
  EXPECT_EQ(commands[stepsBefore], "DEL \\DIAGS\\*.TMP");
  EXPECT_EQ(commands[stepsBefore + 1], "IFEXISTS SYS:\\DIAGS");
  for (int i = 0; i < kCopies; ++i) {
    EXPECT_EQ(commands[stepsBefore + 2 + size_t(i)], "COPYHD2SYS DIAGS\\" + CopyName(i) + " \\DIAGS\\" + CopyName(i));
  }
  std::string image = package_.DiskPath().string();
  EXPECT_TRUE(fixture::McopyOut(image, vxmp_test::kPartitionStart, "\\DIAGS\\" + CopyName(kCopies - 1)) ==
              CopyBytes(kCopies - 1));
  fixture::ToolResult fsck =
      fixture::FsckPartition(image, vxmp_test::kPartitionStart, fixture::Fat16Volume().TotalSectors());
  EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
}

}  // namespace
