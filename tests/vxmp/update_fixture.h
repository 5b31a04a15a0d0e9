// Fixtures of the partition update tests: a package folder that is the
// working directory (with a drive root for C:\ inside it), the stand-in
// program's records, disk images with a utility partition, and a driver that
// opens the update dialog headless and presses Update like a person.
#pragma once

#include "app/runmodes.h"
#include "support/disk_image.h"
#include "support/paths.h"
#include "test_util.h"
#include "tools/updlg.h"
#include "ui/headless/headless.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vxmp_test {

constexpr const char* kStandin = VXMP_STANDIN;

// One run recorded by the stand-in (standin.cpp).
struct StandinRun {
  std::string pid;
  std::vector<std::string> args;  // after the program name
  std::vector<std::string> env;
  std::string Command() const {  // the arguments after "/TDE", joined by blanks
    std::string text;
    for (size_t i = 1; i < args.size(); ++i) text += (i > 1 ? " " : "") + args[i];
    return text;
  }
};

inline std::vector<StandinRun> ReadStandinLog(const fs::path& file) {
  std::vector<StandinRun> runs;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("run ", 0) == 0) {
      runs.push_back({line.substr(4), {}, {}});
    } else if (!runs.empty() && line.rfind("arg ", 0) == 0) {
      runs.back().args.push_back(line.substr(4));
    } else if (!runs.empty() && line.rfind("env ", 0) == 0) {
      runs.back().env.push_back(line.substr(4));
    }
  }
  return runs;
}

// The commands of the recorded shell runs, in order.
inline std::vector<std::string> ShellCommands(const fs::path& log) {
  std::vector<std::string> commands;
  for (const StandinRun& run : ReadStandinLog(log)) commands.push_back(run.Command());
  return commands;
}

// The first sector of the utility partition on the fixture disks.
constexpr uint32_t kPartitionStart = 63;

// A disk whose slot 2 is a utility partition (type 0xDE) holding volume.
inline fixture::DiskImage UtilityDisk(const fixture::Fat16Volume& volume, uint8_t type = 0xDE) {
  return fixture::DiskImage::WithVolume(volume, 2, type, kPartitionStart);
}

// The package folder, the working directory while it lives: media.cfg,
// DIAGS\VornDiag.ini, UP\sysvolsh, and drive.root naming drive/ as C:\ (both
// vxmp and the shell read it from there).
class PackageFolder : public TempFolder {
 public:
  PackageFolder() {
    fs::create_directories(Path() / "UP");
    fs::create_directories(Drive());
    Write("drive.root", Drive().string() + "\n");
  }

  fs::path Drive() const { return Path() / "drive"; }
  fs::path DiskPath() const { return Path() / "disk.img"; }

  void SetNewVersion(const std::string& version) { Write("DIAGS/VornDiag.ini", "[DiagVersion]\n" + version + "\n"); }
  void SetMediaCfg(const std::string& text) { Write("media.cfg", text); }

  // UP/sysvolsh is the built shell; or the stand-in, answering by
  // standin.codes; or the stand-in recording each run before it becomes the
  // built shell.
  void UseRealShell() { LinkShell(fixture::kSysvolshBinary); }
  // The shell of the build under test: a copy of sysvolsh.exe in the wine pass.
  void UseShellUnderTest() {
    if (!VxmpUnderTest().Emulated()) return UseRealShell();
    fs::remove(Path() / "UP/sysvolsh");
    fs::copy_file(fixture::Sysvolsh().Path(), Path() / "UP/sysvolsh.exe");
  }
  void UseStandinShell(const std::string& codes = "") {
    LinkShell(kStandin);
    Write("standin.codes", codes);
  }
  void RecordRealShell() {
    LinkShell(kStandin);
    Write("standin.exec", std::string(fixture::kSysvolshBinary) + "\n");
  }
  fs::path StandinLog() const { return Path() / "standin.log"; }

  // Saves the disk as disk.img and names it in sysvolsh.dev (as the shell
  // under test names it).
  void SetDisk(const fixture::DiskImage& disk) {
    disk.Save(DiskPath().string());
    Write("sysvolsh.dev", ShownPath(DiskPath().string()) + "\n");
  }

 private:
  void LinkShell(const std::string& target) {
    fs::remove(Path() / "UP/sysvolsh");
    fs::create_symlink(target, Path() / "UP/sysvolsh");
  }
};

// The run modes for one test, reset afterwards.
class ScopedRunModes {
 public:
  explicit ScopedRunModes(const app::RunModes& modes) { app::SetRunModes(modes); }
  ~ScopedRunModes() { app::SetRunModes({}); }
};

// The update dialog with what a test wants to see of it.
class RecordingUPDlg : public tools::CUPDlg {
 public:
  std::vector<unsigned> percents;  // every WM_TASK_PROGRESS, as posted
  std::string sentence;            // text 1042 after the initialisation
  std::string progressCaption;     // the progress dialog's caption at the first progress
  int progressIcon = 0;            // its target icon then
  bool hiddenAtFirstProgress = false;

 protected:
  bool OnInitDialog() override {
    bool result = CUPDlg::OnInitDialog();
    sentence = Item(1042).Text();
    return result;
  }
  void OnTaskProgress(unsigned percent) override {
    percents.push_back(percent);
    CUPDlg::OnTaskProgress(percent);
    if (percents.size() == 1) {
      hiddenAtFirstProgress = !IsVisible();
      if (ui::Dialog* top = ui::TopDialog(); top != nullptr && top->TemplateId() == 111) {
        progressCaption = top->Caption();
        progressIcon = top->Item(1024).State()->icon;
      }
    }
  }
};

struct UpdateOutcome {
  int result = 0;                  // DoModal's
  bool updatePressed = false;      // the dialog showed and Update was pressed
  std::vector<unsigned> percents;
  std::string sentence, progressCaption;
  int progressIcon = 0;
  bool hiddenAtFirstProgress = false;
};

// Opens the update dialog modally on this thread (the backend's UI thread);
// once it shows, a person presses Update (or Cancel). Returns when it closed.
inline UpdateOutcome RunUpdateDialog(ui::HeadlessBackend& backend, bool pressUpdate = true) {
  using namespace std::chrono_literals;
  auto closed = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> personDone{false}, pressed{false};
  std::thread person([&] {
    bool shown = backend.WaitFor(
        [closed] {
          ui::Dialog* top = ui::TopDialog();
          return *closed || (top != nullptr && top->TemplateId() == 144 && top->IsVisible());
        },
        30s);
    if (shown && !*closed) {
      if (pressUpdate) {
        backend.Press(ui::IDOK);
      } else {
        backend.Press(ui::IDCANCEL);
      }
      pressed = true;
    }
    personDone = true;
  });
  RecordingUPDlg dialog;
  UpdateOutcome outcome;
  outcome.result = dialog.DoModal();
  *closed = true;
  backend.RunUntil([&] { return personDone.load(); }, 30s);  // the person may still wait for an answer
  person.join();
  outcome.updatePressed = pressed && pressUpdate;
  outcome.percents = dialog.percents;
  outcome.sentence = dialog.sentence;
  outcome.progressCaption = dialog.progressCaption;
  outcome.progressIcon = dialog.progressIcon;
  outcome.hiddenAtFirstProgress = dialog.hiddenAtFirstProgress;
  return outcome;
}

// The boxes shown after the first `from` events, as script mode prints them
// ("BOX [Caption] text").
inline std::vector<std::string> BoxLines(const ui::HeadlessBackend& backend, size_t from = 0) {
  std::vector<std::string> lines;
  std::vector<ui::HeadlessEvent> events = backend.Events();
  for (size_t i = from; i < events.size(); ++i) {
    if (events[i].kind == ui::HeadlessEvent::Kind::Box) lines.push_back(ui::FormatEvent(events[i]));
  }
  return lines;
}

constexpr const char* kSuccessBox = "BOX [Success!] The diagnostic partition was successfully updated.";
constexpr const char* kNoPartitionBox =
    "BOX [Warning] Update not possible - No Diagnostic Utility Partition was found or there was an error accessing "
    "the partition!";

}  // namespace vxmp_test
