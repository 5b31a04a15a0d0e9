// What the USB and diskette flow dialogs share: the workers' three messages,
// and the progress dialog that takes the flow dialog's place on the screen
// while the copy runs.
#pragma once

#include "ui/dialog.h"
#include "widgets/progressdlg.h"

#include <memory>
#include <string>

namespace devices {

class CopyFlowDlg : public ui::Dialog {
 public:
  explicit CopyFlowDlg(int templateId);

 protected:
  // WM_IMAGE_DONE (the image tool's exit code), WM_TASK_PROGRESS and
  // WM_TASK_DONE (ImageCopyThread's protocol, image_copy.h).
  virtual void OnImageDone(unsigned exitCode) = 0;
  virtual void OnTaskProgress(unsigned percent, const char* status) = 0;
  virtual void OnTaskDone(unsigned code, const char* text) = 0;

  // The first call opens the progress dialog (target icon, and caption unless
  // it is empty) and hides this one; every call shows percent and status.
  void ShowProgress(unsigned percent, const char* status, int icon, const std::string& caption = "");
  // Brings the main window to the front and closes the progress dialog.
  void EndProgress();

 private:
  std::unique_ptr<widgets::CProgressDlg> progress_;
};

}  // namespace devices
