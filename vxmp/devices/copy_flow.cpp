#include "devices/copy_flow.h"

#include "ui/layer.h"

#include <variant>

namespace devices {

ui::Task::Handler CopyFlowDlg::TaskHandler() {
  return [this](const ui::TaskMessage& message) {
    if (const auto* image = std::get_if<ui::ImageDone>(&message)) OnImageDone(image->exitCode);
    if (const auto* progress = std::get_if<ui::TaskProgress>(&message)) OnTaskProgress(*progress);
    if (const auto* done = std::get_if<ui::TaskDone>(&message)) OnTaskDone(*done);
  };
}

void CopyFlowDlg::ShowProgress(const ui::TaskProgress& progress, int icon, const std::string& caption) {
  if (!progress_) {
    progress_ = std::make_unique<widgets::CProgressDlg>(ui::MainWindow());
    if (progress_->Create()) {
      progress_->ShowWindow(true);
      progress_->SetTargetIcon(icon);
      if (!caption.empty()) progress_->SetCaption(caption);
      ShowWindow(false);
    }
  }
  if (progress_->IsOpen()) {
    progress_->SetPercent(static_cast<int>(progress.percent));
    progress_->SetStatus(progress.status.value_or(""));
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
