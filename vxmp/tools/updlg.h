// The diagnostic partition update: CUPDlg (template 144) finds the old
// diagnostics on the utility partition and their version, and on "Update"
// starts UpdateThread, which deletes what [UP_DELETE] of media.cfg lists,
// makes sure \Diags exists and copies what [UP_COPY] lists, one partition
// shell command at a time, reporting through the progress dialog.
#pragma once

#include "ui/dialog.h"
#include "ui/task.h"
#include "widgets/fontstatic.h"
#include "widgets/progressdlg.h"

#include <memory>
#include <string>

namespace tools {

class CUPDlg : public ui::Dialog {
 public:
  explicit CUPDlg(ui::WindowHandle parent = ui::kNoWindow);

  const std::string& OldVersion() const { return oldVersion_; }
  const std::string& NewVersion() const { return newVersion_; }

 protected:
  // The pre-checks: the updebug snapshot folders, the old diagnostics folder
  // (\VORNUP\DIAGS, \DIAGS or the root), both versions. A partition that
  // cannot be reached shows the warning and closes the dialog (IDCANCEL).
  bool OnInitDialog() override;
  // Once the update runs there is nothing to cancel: Escape, Cancel and the
  // close box do nothing.
  void OnCancel() override;
  // TaskProgress: the first one opens the progress dialog and hides this
  // one; every one sets its percentage (clamped to 0 .. 100 there).
  virtual void OnTaskProgress(unsigned percent);
  // TaskDone: closes the progress dialog, shows "Success!" for result 0,
  // ends the dialog with IDOK.
  virtual void OnTaskDone(unsigned result);

 private:
  void OnUpdate();
  bool FindOldDiagnostics(unsigned& status, unsigned& exitCode);
  void PartitionError(unsigned status, unsigned exitCode);

  widgets::CFontStatic warning_;
  std::unique_ptr<widgets::CProgressDlg> progress_;
  std::string oldPrefix_ = "\\";  // the old diagnostics folder, with both backslashes
  std::string oldVersion_ = "Unknown";
  std::string newVersion_ = "Unknown";
  bool updating_ = false;
  ui::Task task_;  // the last member: its thread ends before the dialog goes
};

// The worker of the update, started by the Update button, with the old
// diagnostics folder the dialog found (both backslashes). It sends
// TaskProgress after each step and TaskDone (code 0 = success, 0xFFFFFFFF =
// failure) at the end. Every message it shows is owned by the main window
// and shown before the end is sent. Returns the code sent.
unsigned UpdateThread(const std::string& oldPrefix, const ui::TaskContext& task);

// The short text for a partition shell exit code (700 .. 747; anything else
// is "Unknown error").
const char* PartitionErrorText(unsigned code);

}  // namespace tools
