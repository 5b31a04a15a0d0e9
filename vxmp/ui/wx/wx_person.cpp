// The person's actions through the real widgets (script mode and tests):
// the native control's own event, a painted control's mouse press and
// release, keys as the dialog window's hook event sees them first.
#include "ui/wx/wx_internal.h"

namespace ui {

using namespace wx;  // the parts' shared names (wx_internal.h)

namespace {

wxWindow* ControlWindow(Dialog& dialog, ControlId id) {
  auto* view = dynamic_cast<WxView*>(dialog.GetView());
  Control control = dialog.Item(id);
  return view != nullptr && control ? view->ControlWindow(control.Index()) : nullptr;
}

// A key as it reaches the dialog first: the hook event of its window.
void PressKey(Dialog& dialog, int key) {
  auto* view = dynamic_cast<WxView*>(dialog.GetView());
  if (view == nullptr) return;
  wxWindow* focus = wxWindow::FindFocus();
  wxKeyEvent e(wxEVT_CHAR_HOOK);
  e.m_keyCode = key;
  e.SetEventObject(focus != nullptr && wxGetTopLevelParent(focus) == view->Window() ? focus : view->Window());
  view->Window()->HandleWindowEvent(e);
}

}  // namespace

void WxBackend::DeliverClick(Dialog& dialog, ControlId id) { SimulateClick(dialog, id); }

void WxBackend::DeliverKey(Dialog& dialog, bool enter) { PressKey(dialog, enter ? WXK_RETURN : WXK_ESCAPE); }

void WxBackend::DeliverMenu(Dialog& dialog, unsigned command) {
  if (!dialog.IsWindowEnabled()) return;
  auto* view = dynamic_cast<WxView*>(dialog.GetView());
  if ((command & 0xFFF0) == SC_CLOSE && view != nullptr) {
    view->Window()->Close();  // as the window's close box: the close event
  } else {
    dialog.HandleMessage(WM_SYSCOMMAND, command, 0);
  }
}

void WxBackend::DeliverChoice(Dialog& dialog, ControlId id, int index) {
  auto* choice = dynamic_cast<wxChoice*>(ControlWindow(dialog, id));
  if (choice == nullptr || !choice->IsEnabled() || index < 0 || index >= int(choice->GetCount())) return;
  choice->SetSelection(index);
  wxCommandEvent e(wxEVT_CHOICE, choice->GetId());
  e.SetInt(index);
  e.SetEventObject(choice);
  choice->HandleWindowEvent(e);
}

void WxBackend::DeliverText(Dialog& dialog, ControlId id, const std::string& text) {
  auto* edit = dynamic_cast<wxTextCtrl*>(ControlWindow(dialog, id));
  if (edit == nullptr || !edit->IsEnabled() || !edit->IsEditable()) return;
  edit->ChangeValue(ToWx(text));
  wxCommandEvent e(wxEVT_TEXT, edit->GetId());  // one change, as a paste makes
  e.SetString(edit->GetValue());
  e.SetEventObject(edit);
  edit->HandleWindowEvent(e);
}

bool WxBackend::SimulateClick(Dialog& dialog, ControlId id) {
  auto* view = dynamic_cast<WxView*>(dialog.GetView());
  Control control = dialog.Item(id);
  if (view == nullptr || !control) return false;
  wxWindow* w = view->ControlWindow(control.Index());
  if (w == nullptr) return false;
  if (auto* painted = dynamic_cast<PaintedControl*>(w)) {
    wxPoint centre(w->GetSize().x / 2, w->GetSize().y / 2);
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
      wxMouseEvent e(type);
      e.SetPosition(centre);
      e.SetEventObject(painted);
      painted->HandleWindowEvent(e);
    }
    return true;
  }
  wxEventType type = wxEVT_BUTTON;
  if (auto* check = dynamic_cast<wxCheckBox*>(w)) {
    check->SetValue(!check->GetValue());
    type = wxEVT_CHECKBOX;
  } else if (auto* radio = dynamic_cast<wxRadioButton*>(w)) {
    radio->SetValue(true);
    type = wxEVT_RADIOBUTTON;
  }
  wxCommandEvent e(type, w->GetId());
  e.SetEventObject(w);
  w->HandleWindowEvent(e);
  return true;
}

bool WxBackend::SimulateQueryEndSession() {
  wxCloseEvent e(wxEVT_QUERY_END_SESSION);
  e.SetCanVeto(true);
  e.SetEventObject(wxTheApp);
  wxTheApp->ProcessEvent(e);
  return !e.GetVeto();
}

}  // namespace ui
