/*
 * Turns the workers' window messages into virtual calls on the derived dialog and swaps that
 * dialog for a progress window during the copy.
 */
#include "devices/copy_flow.h"

#include "app/common.h"
#include "ui/layer.h"

namespace devices {

CopyFlowDlg::CopyFlowDlg(int templateId) : ui::Dialog(templateId) {
  OnMessage(app::WM_IMAGE_DONE, [this](uintptr_t exitCode, intptr_t) {
    OnImageDone(static_cast<unsigned>(exitCode));
    return intptr_t(0);
  });
  OnMessage(app::WM_TASK_PROGRESS, [this](uintptr_t percent, intptr_t status) {
    // The text travels as a bare pointer and is not copied here, so it must stay valid until the
    // handler returns.
    OnTaskProgress(static_cast<unsigned>(percent), reinterpret_cast<const char*>(status));
    return intptr_t(0);
  });
  OnMessage(app::WM_TASK_DONE, [this](uintptr_t code, intptr_t text) {
    OnTaskDone(static_cast<unsigned>(code), reinterpret_cast<const char*>(text));
    return intptr_t(0);
  });
}

void CopyFlowDlg::ShowProgress(unsigned percent, const char* status, int icon, const std::string& caption) {
  if (!progress_) {
    progress_ = std::make_unique<widgets::CProgressDlg>(ui::MainWindow());
    // If creation fails, the object remains and is not created again; the flow dialog then stays
    // visible and progress is not shown.
    if (progress_->Create()) {
      progress_->ShowWindow(true);
      progress_->SetTargetIcon(icon);
      if (!caption.empty()) progress_->SetCaption(caption);
      ShowWindow(false);
    }
  }
  if (progress_->IsOpen()) {
    progress_->SetPercent(static_cast<int>(percent));
    progress_->SetStatus(status != nullptr ? status : "");
  }
}

// The flow dialog stays hidden afterwards; a caller that needs it again must show it.
void CopyFlowDlg::EndProgress() {
  if (ui::Dialog* main = ui::FindDialog(ui::MainWindow())) main->BringToForeground();
  if (progress_) {
    progress_->DestroyWindow();
    progress_.reset();
  }
}

}  // namespace devices
