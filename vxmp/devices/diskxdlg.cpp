#include "devices/diskxdlg.h"

#include "app/common.h"
#include "platform/files.h"
#include "platform/system.h"
#include "ui/layer.h"
#include "ui/resource.h"

#include <chrono>
#include <thread>

namespace devices {

namespace {

constexpr int kOpenAttempts = 4;
constexpr auto kOpenPause = std::chrono::milliseconds(500);
constexpr size_t kTextSize = 512;

void ErrorBox(const std::string& text) {
  ui::MessageBox(ui::MainWindow(), text, "Error", ui::MB_ICONEXCLAMATION);
}

}  // namespace

CDiskXDlg::CDiskXDlg(const DisketteDrive& drive, unsigned total)
    : CopyFlowDlg(res::kDisketteXDialog), total_(total), drive_(drive), task_(TaskHandler()) {}

bool CDiskXDlg::OnInitDialog() {
  working_ = false;
  std::string text;
  SAFE_FORMAT(text, 128, false, "Ready to create diskette %u of %u ...", index_, total_);
  Item(res::kDisketteTitle).SetText(text);
  SAFE_FORMAT(text, kTextSize, false,
              "Please insert a blank 1.44 MB diskette in the selected diskette drive (%s), and then click OK to "
              "continue.",
              drive_.device.name.c_str());
  Item(res::kDisketteInstruction).SetText(text);
  Attach(res::kDisketteWarning, warning_);
  warning_.SetFontStyle("", 13, ui::Rgb(255, 0, 0), widgets::kFontBold | widgets::kAlignCentre);
  return true;
}

void CDiskXDlg::OnCancel() {
  if (!working_) EndDialog(ui::IDCANCEL);
}

void CDiskXDlg::OnOK() {
  if (working_) return;
  ui::WaitCursor wait;
  working_ = true;
  Item(ui::IDOK).Enable(false);
  Item(ui::IDCANCEL).Enable(false);
  std::string version = tools::ImageToolVersion();
  if (!tempImage_.Create()) {
    app::ReportLastError(false, "Create temporary filename", "Error");
    EndSet();
    return;
  }
  if (!tools::StartImageToolThread(task_, Handle(),
                                   {tools::DisketteSetToolCommand(index_, version, tempImage_.Path())})) {
    app::ReportLastError(false, "Start imgforge", "Error");
    EndSet();
  }
}

bool CDiskXDlg::OpenDrive(const platform::BlockDevice& now) {
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    if (device_.Open(now)) return true;
    if (attempt < kOpenAttempts) std::this_thread::sleep_for(kOpenPause);
  }
  return false;
}

void CDiskXDlg::OnImageDone(unsigned exitCode) {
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
  lock_.Lock(device_);
  copyParams_ = CopyParams{&device_, tempImage_.Path(), kDisketteCapacity, app::VerifyWritesWanted()};
  progressSeen_ = false;
  if (!StartImageCopyThread(task_, Handle(), copyParams_)) {
    app::ReportLastError(false, "Start copy", "Error");
    EndSet();
  }
}

void CDiskXDlg::OnTaskProgress(const ui::TaskProgress& progress) {
  std::string caption;
  SAFE_FORMAT(caption, 35, false, "Copy Progress - Diskette %u of %u", index_, total_);
  ShowProgress(progress, res::kDisketteIcon, caption);
  if (progress.percent > 0) progressSeen_ = true;
}

void CDiskXDlg::OnTaskDone(const ui::TaskDone& finished) {
  ui::TaskDone done = finished;
  EndProgress();
  // Not ready before anything was written: the drive has no diskette yet.
  bool noMedium = done.code == platform::kNoMediumError && !progressSeen_;
  if (noMedium && ui::MessageBox(ui::MainWindow(), "Please insert media in the drive then press OK to continue.",
                                 "Media not present", ui::MB_OKCANCEL | ui::MB_ICONEXCLAMATION) == ui::IDOK) {
    if (StartImageCopyThread(task_, Handle(), copyParams_)) return;
    done = {platform::GetLastSystemError(), "Start copy failed"};
    noMedium = false;
  }
  Release();
  working_ = false;
  if (done.Succeeded()) {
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
  if (done.code == ui::kNoSystemError) {
    ErrorBox(done.failure.value_or(""));
  } else {
    std::string message;
    app::FormatSystemError(message, kTextSize, done.code, done.failure.value_or(""));
    ErrorBox(message);
  }
  ShowWindow(true);  // OK tries this diskette again, Cancel ends the set
}

void CDiskXDlg::Release() {
  lock_.Unlock();
  if (device_.IsOpen() && !device_.Close()) app::ReportLastError(true, "Close of the diskette handle", "Error");
  tempImage_.Delete();
}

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
