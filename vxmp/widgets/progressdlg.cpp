#include "widgets/progressdlg.h"

#include "app/common.h"
#include "platform/system.h"
#include "ui/resource.h"
#include "widgets/artwork.h"

#include <algorithm>
#include <cerrno>

namespace widgets {

namespace {

constexpr ui::Colour kBarColour = 0x910000;  // COLORREF: dark blue

}  // namespace

bool CProgressDlg::OnInitDialog() {
  ui::Control animation = Item(res::kProgressAnimation);
  if (animation.OpenAnimation(res::kCopyAnimation)) animation.Play();
  ui::Control bar = Item(res::kProgressBar);
  bar.SetBarColour(kBarColour);
  bar.SetRange(0, 100);
  return true;
}

void CProgressDlg::SetTargetIcon(int icon) {
  ui::Control target = Item(res::kProgressTarget);
  if (!target.SetIcon(icon)) {
    platform::SetLastSystemError(ENOENT);  // the resource is not there
    app::ReportLastError(true, "LoadIcon", "Load target icon failed");
    return;
  }
  target.Invalidate();
}

void CProgressDlg::SetPercent(int percent) {
  percent_ = std::clamp(percent, 0, 100);
  Item(res::kProgressBar).SetPos(percent_);
  ShowPercentText();
}

void CProgressDlg::SetStatus(std::string status) {
  status_ = std::move(status);
  ShowPercentText();
}

void CProgressDlg::ShowPercentText() {
  std::string text;
  if (status_.empty()) {
    SAFE_FORMAT(text, 5, false, "%d%%", percent_);
  } else {
    SAFE_FORMAT(text, 64, false, "%s: %d%%", status_.c_str(), percent_);
  }
  Item(res::kProgressPercent).SetText(text);
}

}  // namespace widgets
