// Screenshots: what a dialog's window or a message box shows, saved as PNG.
#include "ui/wx/wx_internal.h"

#include <wx/evtloop.h>

namespace ui {

using namespace wx;  // the parts' shared names (wx_internal.h)

namespace {

bool SaveClientArea(wxWindow* window, const std::string& pngPath) {
  window->Update();
  // Not SafeYieldFor: its window disabler would have GTK paint every control
  // insensitive (grey) just before the copy is taken.
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
  wxSize size = window->GetClientSize();
  wxBitmap bitmap(size);
  wxMemoryDC memory(bitmap);
  wxClientDC client(window);
  memory.Blit(0, 0, size.x, size.y, &client, 0, 0);
  memory.SelectObject(wxNullBitmap);
  return bitmap.SaveFile(ToWx(pngPath), wxBITMAP_TYPE_PNG);
}

}  // namespace

bool WxBackend::SaveScreenshot(Dialog& dialog, const std::string& pngPath) {
  auto* view = dynamic_cast<WxView*>(dialog.GetView());
  if (view == nullptr || !view->Window()->IsShown()) return false;
  return SaveClientArea(view->Window(), pngPath);
}

bool WxBackend::CloseMessageBox(const std::string& pngPath) {
  if (boxes_.empty()) return false;
  wxDialog* box = boxes_.back();
  bool saved = pngPath.empty() || SaveClientArea(box, pngPath);
  box->EndModal(box->GetAffirmativeId());
  return saved;
}

}  // namespace ui
