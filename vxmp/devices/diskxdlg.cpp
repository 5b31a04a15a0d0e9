#include "devices/diskxdlg.h"

#include "app/common.h"
#include "platform/files.h"
#include "platform/places.h"
#include "platform/system.h"
#include "ui/layer.h"

#include <chrono>
#include <thread>

namespace devices {

namespace {

constexpr ui::ControlId kTitle = 1022;
constexpr ui::ControlId kInstruction = 1021;
constexpr ui::ControlId kWarning = 1018;
constexpr int kOpenAttempts = 4;
constexpr auto kOpenPause = std::chrono::milliseconds(500);
constexpr size_t kTextSize = 512;

void ErrorBox(const std::string& text) {
  ui::MessageBox(ui::MainWindow(), text, "Error", ui::MB_ICONEXCLAMATION);
}

}  // namespace

CDiskXDlg::CDiskXDlg(const DisketteDrive& drive, unsigned total) : CopyFlowDlg(110), total_(total), drive_(drive) {}

bool CDiskXDlg::OnInitDialog() {
  // Runs again for every diskette, as RunDisketteSet calls DoModal repeatedly on one object; state
  // of the previous run has to be reset here.
  working_ = false;
  std::string text;
  SAFE_FORMAT(text, 128, false, "Ready to create diskette %u of %u ...", index_, total_);
  Item(kTitle).SetText(text);
  SAFE_FORMAT(text, kTextSize, false,
              "Please insert a blank 1.44 MB diskette in the selected diskette drive (%s), and then click OK to "
              "continue.",
              drive_.device.name.c_str());
  Item(kInstruction).SetText(text);
  Attach(kWarning, warning_);
  warning_.SetFontStyle("", 13, ui::Rgb(255, 0, 0), widgets::kFontBold | widgets::kAlignCentre);
  return true;
}

void CDiskXDlg::OnCancel() {
  // Closing while a thread runs would let the set end with the thread still using the command
  // line, the device and the path held here.
  if (!working_) EndDialog(ui::IDCANCEL);
}

void CDiskXDlg::OnOK() {
  if (working_) return;
  ui::WaitCursor wait;
  working_ = true;
  Item(ui::IDOK).Enable(false);
  Item(ui::IDCANCEL).Enable(false);
  std::string version = tools::ImageToolVersion();
  std::optional<std::string> temp = platform::CreateTempImageFile();
  if (!temp) {
    app::ReportLastError(false, "Create temporary filename", "Error");
    EndSet();
    return;
  }
  tempImagePath_ = *temp;
  commandLine_ = tools::DisketteSetToolCommand(index_, version, tempImagePath_);
  runnerParams_ = std::make_unique<tools::ImageToolParams>(tools::ImageToolParams{Handle(), &commandLine_});
  if (!tools::StartImageToolThread(runnerParams_.get())) {
    app::ReportLastError(false, "Start imgforge", "Error");
    runnerParams_.reset();
    EndSet();
  }
}

bool CDiskXDlg::OpenDrive(const platform::BlockDevice& now) {
  // Four attempts with three pauses between them hold up the dialog's thread for at least 1.5
  // seconds when all fail.
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    if (device_.Open(now)) return true;
    if (attempt < kOpenAttempts) std::this_thread::sleep_for(kOpenPause);
  }
  return false;
}

void CDiskXDlg::OnImageDone(unsigned exitCode) {
  runnerParams_.reset();
  if (exitCode != 0) {
    EndSet();
    return;
  }
  // The list may be older than the drive in it: a drive changed meanwhile is
  // not written.
  std::optional<platform::BlockDevice> now = CurrentDiskette(drive_);
  if (!now) {
    DisketteChangedBox(ui::MainWindow(), drive_.device.name);
    EndSet();
    return;
  }
  if (!OpenDrive(*now)) {
    app::ReportLastError(false, "Open the diskette drive for writing", "Error");
    EndSet();
    return;
  }
  SetVolumeLock(device_, true);
  copyParams_ = std::make_unique<CopyParams>();
  copyParams_->window = Handle();
  copyParams_->device = &device_;
  copyParams_->imagePath = &tempImagePath_;
  copyParams_->capacity = kDisketteCapacity;
  copyParams_->verify = app::VerifyWritesWanted();
  progressSeen_ = false;
  if (!StartImageCopyThread(copyParams_.get())) {
    app::ReportLastError(false, "Start copy", "Error");
    EndSet();
  }
}

void CDiskXDlg::OnTaskProgress(unsigned percent, const char* status) {
  std::string caption;
  SAFE_FORMAT(caption, 35, false, "Copy Progress - Diskette %u of %u", index_, total_);
  ShowProgress(percent, status, widgets::kIconDisketteTarget, caption);
  // Once set, a later "no medium" error is handled as a real failure and not as an empty drive.
  if (percent > 0) progressSeen_ = true;
}

void CDiskXDlg::OnTaskDone(unsigned code, const char* text) {
  EndProgress();
  // Not ready before anything was written: the drive has no diskette yet.
  bool noMedium = code == platform::kNoMediumError && !progressSeen_;
  if (noMedium && ui::MessageBox(ui::MainWindow(), "Please insert media in the drive then press OK to continue.",
                                 "Media not present", ui::MB_OKCANCEL | ui::MB_ICONEXCLAMATION) == ui::IDOK) {
    // The retry uses the same block, image file and open, locked device, so it has to return
    // before Release() below.
    if (StartImageCopyThread(copyParams_.get())) return;
    code = platform::GetLastSystemError();
    text = "Start copy failed";
    // A thread that did not start must reach the error box; with noMedium still set the set would
    // end silently.
    noMedium = false;
  }
  // Success needs both a zero code and no text; either one alone marks a failure.
  bool failed = code != 0 || text != nullptr;
  std::string failure = text != nullptr ? text : "";  // it may live in the copy block
  Release();
  working_ = false;
  if (!failed) {
    // For a set of 3, diskettes 1 and 2 end with IDOK and no message; only the third reports
    // success.
    if (index_ == total_) {
      ui::MessageBox(ui::MainWindow(), "The diskette set was successfully created.", "Success!",
                     ui::MB_ICONINFORMATION);
    }
    EndDialog(ui::IDOK);
    return;
  }
  if (noMedium) {
    EndDialog(ui::IDCANCEL);  // the prompt was cancelled: the set ends without a word
    return;
  }
  Item(ui::IDOK).Enable(true);
  Item(ui::IDCANCEL).Enable(true);
  // A failure without a system error shows its own text alone; otherwise the system's description
  // of the code is combined with it.
  if (code == kNoSystemError) {
    ErrorBox(failure);
  } else {
    std::string message;
    app::FormatSystemError(message, kTextSize, code, failure);
    ErrorBox(message);
  }
  // ShowProgress hid this dialog. The image was deleted by Release(), so another OK runs the image
  // tool again.
  ShowWindow(true);  // OK tries this diskette again, Cancel ends the set
}

void CDiskXDlg::Release() {
  if (device_.IsOpen()) {
    SetVolumeLock(device_, false);
    if (!device_.Close()) app::ReportLastError(true, "Close of the diskette handle", "Error");
  }
  copyParams_.reset();
  if (!tempImagePath_.empty()) {
    platform::DeleteTempImageFile(tempImagePath_);
    tempImagePath_.clear();
  }
}

// For failures before the copy runs: IDCANCEL makes RunDisketteSet stop, so the remaining
// diskettes are not offered.
void CDiskXDlg::EndSet() {
  Release();
  working_ = false;
  EndDialog(ui::IDCANCEL);
}

void RunDisketteSet(const DisketteDrive& drive, unsigned total) {
  CDiskXDlg dialog(drive, total);
  for (unsigned index = 1; index <= total; ++index) {
    dialog.SetIndex(index);
    if (dialog.DoModal() != ui::IDOK) break;
  }
}

}  // namespace devices
