// CProgressDlg: the small modeless window the long-running flows show while
// their worker runs: the copy animation, a source and a target icon, a bar
// and a percentage. It has no logic of its own and cannot be cancelled.
#pragma once

#include "ui/dialog.h"
#include "ui/resource.h"

#include <string>

namespace widgets {

class CProgressDlg : public ui::Dialog {
 public:
  // Template 111; parent owns the window (kNoWindow = none).
  explicit CProgressDlg(ui::WindowHandle parent = ui::kNoWindow) : ui::Dialog(res::kProgressDialog, parent) {}

  // Shows icon resource `icon` in static 1024. A resource that is not there
  // leaves the icon as it was and is reported in verbose mode only
  // ("LoadIcon", caption "Load target icon failed").
  void SetTargetIcon(int icon);
  // Clamps percent to 0 .. 100 and shows it in the bar and as "N%".
  void SetPercent(int percent);
  // What the worker is doing, shown before the percentage ("Verifying the
  // copy: 40%"); "" shows the percentage alone.
  void SetStatus(std::string status);

 protected:
  // Starts the animation looping, colours the bar dark blue, range 0 .. 100.
  bool OnInitDialog() override;
  // Escape and the close command leave it open.
  void OnCancel() override {}

 private:
  void ShowPercentText();
  int percent_ = 0;
  std::string status_;
};

}  // namespace widgets
