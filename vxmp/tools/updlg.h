// The diagnostic partition update: CUPDlg (template 144) finds the old
// diagnostics on the utility partition and their version, and on "Update"
// starts UpdateThread, which deletes what [UP_DELETE] of media.cfg lists,
// makes sure \Diags exists and copies what [UP_COPY] lists, one partition
// shell command at a time, reporting through the progress dialog.
#pragma once

#include "ui/dialog.h"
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
  // WM_TASK_PROGRESS: the first one opens the progress dialog and hides this
  // one; every one sets its percentage (clamped to 0 .. 100 there).
  virtual void OnTaskProgress(unsigned percent);
  // WM_TASK_DONE: closes the progress dialog, shows "Success!" for result 0,
  // ends the dialog with IDOK.
  virtual void OnTaskDone(unsigned result);

 private:
  void OnUpdate();
  bool FindOldDiagnostics(unsigned& status, unsigned& exitCode);
  void PartitionError(unsigned status, unsigned exitCode);

  widgets::CFontStatic warning_;
  std::unique_ptr<widgets::CProgressDlg> progress_;
  std::string oldVersion_ = "Unknown";
  std::string newVersion_ = "Unknown";
  bool updating_ = false;
};

// The worker of the update, started by the Update button; it reads the
// state the dialog set (notify window, old diagnostics folder) and posts
// WM_TASK_PROGRESS after each step and WM_TASK_DONE (0 = success,
// 0xFFFFFFFF = failure) at the end. Every message it shows is owned by the
// main window and shown before the end is posted. Returns the posted result.
unsigned UpdateThread();

// One step of the update: formats the shell command (at most 127
// characters; a longer one is not run and the step fails with a message),
// runs it, and counts it. A start failure, or with abortOnError a nonzero
// exit code, shows its message and returns true (failed); otherwise the step
// is done and WM_TASK_PROGRESS goes out with done x 100 / total (100 when
// both lists are empty).
bool RunUpdateStep(bool abortOnError, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The short text for a partition shell exit code (700 .. 747; anything else
// is "Unknown error").
const char* PartitionErrorText(unsigned code);

}  // namespace tools
