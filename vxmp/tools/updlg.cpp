#include "tools/updlg.h"

#include "app/common.h"
#include "app/runmodes.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "tools/partition_runner.h"
#include "tools/process_runner.h"
#include "ui/layer.h"
#include "ui/resource.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <variant>
#include <vector>

namespace tools {

namespace {

constexpr unsigned kFailed = 0xFFFFFFFF;
constexpr size_t kStepCommandSize = 128;  // the shell command of one step, with its terminator
constexpr size_t kTextSize = 256;
constexpr const char* kConfigFile = "media.cfg";

void UpdateError(const std::string& text) {
  ui::MessageBox(ui::MainWindow(), text, "Update Error", ui::MB_ICONEXCLAMATION);
}

void SystemError(unsigned status) {
  std::string text;
  app::FormatSystemError(text, kTextSize, status, "Update of the diagnostic partition");
  ui::MessageBox(ui::MainWindow(), text, "Error", ui::MB_ICONEXCLAMATION);
}

unsigned CountEntries(const char* header) {
  unsigned count = 0;
  app::GetConfigValue(kConfigFile, std::nullopt, header, false, nullptr, 0, [&count](std::string&) {
    ++count;
    return false;
  });
  return count;
}

// updebug: the partition's root and DIAGS folder copied to C:\UPDEBUG\<phase>.
void Snapshot(const std::string& phase) {
  RunPartitionCommand("COPYSYS2HD *.* C:\\UPDEBUG\\" + phase);
  RunPartitionCommand("COPYSYS2HD DIAGS\\*.* C:\\UPDEBUG\\" + phase + "\\DIAGS");
}

void PrepareSnapshots() {
  if (platform::IsDirectory("C:\\UPDEBUG")) {
    RunCommand("DEL C:\\UPDEBUG\\*.* /f /s /q");
  } else {
    RunCommand("MD C:\\UPDEBUG");
  }
  for (const char* folder : {"BEFORE", "BEFORE\\DIAGS", "DELETE", "DELETE\\DIAGS", "AFTER", "AFTER\\DIAGS"}) {
    RunCommand(std::string("MD C:\\UPDEBUG\\") + folder);
  }
  Snapshot("BEFORE");
}

// The local source of an [UP_COPY] entry as the partition shell sees it: the
// command split as the shell's command line is when it starts (quotes group),
// its words joined by blanks and split again at blanks and tabs, as the shell
// does; the first word after the command's name.
std::string CopySource(const std::string& entry) {
  std::vector<std::string> args = platform::SplitCommandLine("COPYHD2SYS " + entry);
  std::string words;
  for (size_t i = 1; i < args.size(); ++i) words += args[i] + " ";
  size_t start = words.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  return words.substr(start, words.find_first_of(" \t", start) - start);
}

}  // namespace

const char* PartitionErrorText(unsigned code) {
  constexpr const char* kDamaged = "Diagnostic partition damaged";
  constexpr const char* kUnknown = "Unknown error";
  if (code == 700) return "Unable to locate partition";
  if (code == 701 || (code >= 703 && code <= 709)) return kDamaged;
  if (code == 702) return "Unable to open the hard drive";
  if (code >= 710 && code <= 713) return "File error";
  switch (code) {
    case 714:
    case 715: return "Disk error locating directory";
    case 716: return "Directory already exists";
    case 717: return "File already exists";
    case 718: return "Path not found";
    case 719: return "Unable to rename file";
    case 726: return "File not found";
    case 729: return "Unable to delete file";
    case 730: return "No more space on the diagnostic partition";
    case 731:
    case 732: return kDamaged;
    case 734: return "Disk error reading file";
    case 735: return "Root directory full";
    case 736: return "Unable to remove directory name entry";
    case 737: return "Directory not empty";
    case 745: return "Unable to create local temp file";
    case 746: return "Unable to locate local file";
    case 747: return "Error writing local file";
    default: break;
  }
  if ((code >= 720 && code <= 724) || (code >= 739 && code <= 741)) return kDamaged;
  return kUnknown;
}

namespace {

// One run of the update, on the task's thread: the deletions, the folder,
// the copies, each one shell command, counted for the progress.
class UpdateRun {
 public:
  UpdateRun(std::string oldPrefix, const ui::TaskContext& task) : oldPrefix_(std::move(oldPrefix)), task_(task) {}

  unsigned Run() {
    Progress(0);
    total_ = CountEntries("[UP_DELETE]") + CountEntries("[UP_COPY]");

    app::GetConfigValue(kConfigFile, std::nullopt, "[UP_DELETE]", false, nullptr, 0, [this](std::string& entry) {
      DeleteEntry(entry);
      return failed_;
    });
    if (app::CurrentRunModes().updebug) Snapshot("DELETE");

    unsigned exitCode = 0;
    unsigned status = RunPartitionCommand("IFEXISTS SYS:\\DIAGS", &exitCode);
    if (status != 0) {
      SystemError(status);
      return Done(kFailed);
    }
    if (exitCode == 1 && Step(true, "MD \\Diags")) {
      UpdateError("Could not create the diagnostic directory!");
      return Done(kFailed);
    }

    // The failed flag is shared with the deletions: after a failed deletion
    // the first copy still runs, then the list stops.
    bool listed =
        app::GetConfigValue(kConfigFile, std::nullopt, "[UP_COPY]", false, nullptr, 0, [this](std::string& entry) {
          CopyEntry(entry);
          return failed_;
        });
    if (!listed) {
      UpdateError("Error in MEDIA.CFG, no UP_COPY section found.");
      return Done(kFailed);
    }
    if (app::CurrentRunModes().updebug) Snapshot("AFTER");

    if (failed_) return Done(kFailed);
    Progress(100);
    return Done(0);
  }

 private:
  void Progress(unsigned percent) { task_.Post(ui::TaskProgress{percent, std::nullopt}); }
  unsigned Done(unsigned result) {
    task_.Post(ui::TaskDone{result, std::nullopt});
    return result;
  }

  // One step: the shell command (at most 127 characters; a longer one is
  // not run and the step fails with a message), run and counted. A start
  // failure, or with abortOnError a nonzero exit code, shows its message and
  // returns true (failed); otherwise the step is done and its progress goes
  // out: done x 100 / total (100 when both lists are empty).
  bool Step(bool abortOnError, const std::string& command) {
    if (command.size() >= kStepCommandSize) {  // a cut command would change the wrong file
      std::string text;
      SAFE_FORMAT(text, 512, false,
                  "This update step was not run: its partition command is longer than %u characters:\n%s",
                  static_cast<unsigned>(kStepCommandSize - 1), command.c_str());
      UpdateError(text);
      return true;
    }
    unsigned exitCode = 0;
    unsigned status = RunPartitionCommand(command, &exitCode);
    if (status != 0) {
      SystemError(status);
      return true;
    }
    if (exitCode != 0 && abortOnError) {
      std::string text;
      SAFE_FORMAT(text, kTextSize, false, "Error %u accessing the diagnostic partition:\n%s.", exitCode,
                  PartitionErrorText(exitCode));
      UpdateError(text);
      return true;
    }
    ++done_;
    // Both lists empty: only "MD \Diags" counts, and it finishes the work.
    Progress(total_ == 0 ? 100 : done_ * 100 / total_);
    return false;
  }

  // One [UP_DELETE] entry: "R,path" names the partition file as written,
  // "T,path" a file of the old diagnostics folder.
  void DeleteEntry(const std::string& entry) {
    size_t comma = entry.find(',');
    std::string kind = entry.substr(0, comma);
    std::string path;
    if (comma != std::string::npos) {
      size_t next = entry.find(',', comma + 1);
      path = entry.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
    }
    char k = kind.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0]))) : '\0';
    if (path.empty() || (k != 'R' && k != 'T')) {
      UpdateError("Invalid line in the configuration file!");
      failed_ = true;
      return;
    }
    if (Step(false, "DEL " + (k == 'R' ? path : oldPrefix_ + path))) failed_ = true;
  }

  // One [UP_COPY] entry. Its source must lie in the package folder: an entry
  // that reaches elsewhere would put any file of the machine on the partition.
  void CopyEntry(const std::string& entry) {
    if (!platform::StaysInWorkingDirectory(CopySource(entry))) {
      UpdateError("Invalid line in the configuration file!");
      failed_ = true;
      return;
    }
    if (Step(true, "COPYHD2SYS " + entry)) failed_ = true;
  }

  std::string oldPrefix_;  // the old diagnostics folder, with both backslashes
  const ui::TaskContext& task_;
  bool failed_ = false;  // some list entry failed
  unsigned total_ = 0;   // entries of [UP_DELETE] and [UP_COPY]
  unsigned done_ = 0;    // steps completed
};

}  // namespace

unsigned UpdateThread(const std::string& oldPrefix, const ui::TaskContext& task) {
  return UpdateRun(oldPrefix, task).Run();
}

// ---- CUPDlg ----

CUPDlg::CUPDlg(ui::WindowHandle parent)
    : ui::Dialog(res::kUpdateDialog, parent), task_([this](const ui::TaskMessage& message) {
        if (const auto* progress = std::get_if<ui::TaskProgress>(&message)) OnTaskProgress(progress->percent);
        if (const auto* done = std::get_if<ui::TaskDone>(&message)) OnTaskDone(done->code);
      }) {
  OnCommand(ui::IDOK, [this] { OnUpdate(); });
  // A log-off or shut-down in the middle of an update would leave the
  // partition half written.
  OnMessage(ui::WM_QUERYENDSESSION, [](uintptr_t, intptr_t) { return intptr_t(0); });
}

bool CUPDlg::FindOldDiagnostics(unsigned& status, unsigned& exitCode) {
  status = RunPartitionCommand("IFEXISTS SYS:\\VORNUP\\DIAGS", &exitCode);
  if (status != 0 || exitCode > 1) return false;
  if (exitCode == 0) {
    oldPrefix_ = "\\VORNUP\\DIAGS\\";
    return true;
  }
  status = RunPartitionCommand("IFEXISTS SYS:\\DIAGS", &exitCode);
  if (status != 0 || exitCode > 1) return false;
  oldPrefix_ = exitCode == 0 ? "\\DIAGS\\" : "\\";
  return true;
}

void CUPDlg::PartitionError(unsigned status, unsigned exitCode) {
  if (app::VerboseMode()) {
    std::string text;
    SAFE_FORMAT(text, kTextSize, false, "execStatus = %d, exitCode=%d", static_cast<int>(status),
                static_cast<int>(exitCode));
    ui::MessageBox(Handle(), text, "Verbose", ui::MB_ICONINFORMATION);
  }
  ui::MessageBox(Handle(),
                 "Update not possible - No Diagnostic Utility Partition was found or there was an error accessing "
                 "the partition!",
                 "Warning", ui::MB_ICONINFORMATION);
  EndDialog(ui::IDCANCEL);
}

bool CUPDlg::OnInitDialog() {
  Attach(res::kUpdateWarning, warning_);
  warning_.SetFontStyle("", 13, ui::Rgb(255, 0, 0), widgets::kFontBold | widgets::kAlignCentre);
  if (app::CurrentRunModes().updebug) PrepareSnapshots();

  unsigned status = 0, exitCode = 0;
  if (!FindOldDiagnostics(status, exitCode)) {
    PartitionError(status, exitCode);
    return false;
  }
  // A copy that fails is not noticed here: the old version then reads "Unknown".
  std::string copy;
  SAFE_FORMAT(copy, kTextSize, true, "COPYSYS2HD %sVornDiag.ini UP\\oldver.ini", oldPrefix_.c_str());
  status = RunPartitionCommand(copy);
  if (status != 0) {
    PartitionError(status, exitCode);
    return false;
  }
  app::GetDiagVersion("UP\\oldver.ini", oldVersion_);
  platform::DeleteLocalFile("UP\\oldver.ini");
  app::GetDiagVersion("DIAGS\\VornDiag.ini", newVersion_);
  std::string sentence;
  SAFE_FORMAT(sentence, kTextSize, false,
              "This option will update the diagnostic partition on this computer to version %s from version %s.",
              newVersion_.c_str(), oldVersion_.c_str());
  Item(res::kUpdateVersions).SetText(sentence);
  Item(ui::IDOK).SetFocus();
  return false;
}

void CUPDlg::OnCancel() {
  if (!updating_) EndDialog(ui::IDCANCEL);
}

void CUPDlg::OnUpdate() {
  if (updating_) return;  // a second press must not start a second worker
  updating_ = true;
  unsigned error =
      task_.Start(Handle(), [prefix = oldPrefix_](const ui::TaskContext& task) { UpdateThread(prefix, task); });
  if (error != 0) {
    platform::SetLastSystemError(error);
    app::ReportLastError(false, "Start diagnostic partition update", "Error");
    OnTaskDone(kFailed);
  }
}

void CUPDlg::OnTaskProgress(unsigned percent) {
  if (!progress_) {
    progress_ = std::make_unique<widgets::CProgressDlg>(ui::MainWindow());
    if (progress_->Create()) {
      progress_->SetTargetIcon(res::kDriveIcon);
      progress_->SetCaption("Diagnostic Partition Update Progress");
      ShowWindow(false);
      progress_->ShowWindow(true);
    }
  }
  if (progress_->IsOpen()) progress_->SetPercent(static_cast<int>(percent));
}

void CUPDlg::OnTaskDone(unsigned result) {
  if (ui::Dialog* main = ui::FindDialog(ui::MainWindow())) main->BringToForeground();
  if (progress_) {
    progress_->DestroyWindow();
    progress_.reset();
  }
  if (result == 0) {
    ui::MessageBox(ui::MainWindow(), "The diagnostic partition was successfully updated.", "Success!",
                   ui::MB_ICONINFORMATION);
  }
  EndDialog(ui::IDOK);
}

}  // namespace tools
