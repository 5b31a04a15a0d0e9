// What the USB and diskette flow dialogs share: their task's three messages,
// and the progress dialog that takes the flow dialog's place on the screen
// while the copy runs.
#pragma once

#include "ui/dialog.h"
#include "ui/task.h"
#include "widgets/progressdlg.h"

#include <memory>
#include <optional>
#include <string>

namespace devices {

class CopyFlowDlg : public ui::Dialog {
 public:
  explicit CopyFlowDlg(int templateId) : ui::Dialog(templateId) {}

 protected:
  // ImageDone (the image tool's exit code), then TaskProgress and TaskDone
  // of the copy (image_copy.h).
  virtual void OnImageDone(unsigned exitCode) = 0;
  virtual void OnTaskProgress(const ui::TaskProgress& progress) = 0;
  virtual void OnTaskDone(const ui::TaskDone& done) = 0;
  // The flow's task handler: each message to its function above.
  ui::Task::Handler TaskHandler();

  // The first call opens the progress dialog (target icon, and caption unless
  // it is empty) and hides this one; every call shows the percentage and
  // status.
  void ShowProgress(const ui::TaskProgress& progress, int icon, const std::string& caption = "");
  // Brings the main window to the front and closes the progress dialog.
  void EndProgress();

 private:
  std::unique_ptr<widgets::CProgressDlg> progress_;
};

}  // namespace devices
