// The windows: a dialog's window built from its template, its controls and
// what they show of the dialog's state, the modal loop, and the filter that
// keeps input from a disabled dialog.
#include "ui/wx/wx_internal.h"

namespace ui::wx {

namespace {

// A push button of its template's size. GTK's theme pads a button's label so
// much that a narrow one (the "..." of a file name) would not fit its width,
// and GTK complains on standard error; such a button loses the side padding.
class PushButton : public wxButton {
 public:
  PushButton(wxWindow* parent, const wxString& label, const wxPoint& pos, const wxSize& size)
      : wxButton(parent, wxID_ANY, label, pos, size) {
#ifdef __WXGTK3__
    if (GetBestSize().x > size.x) GTKApplyCssStyle("button { padding-left: 0; padding-right: 0; min-width: 0; }");
#endif
  }
};

}  // namespace

bool DialogWindow::Show(bool show) {
  if (!show && IsModal()) return wxTopLevelWindow::Show(false);
  bool changed = wxDialog::Show(show);
  if (show && changed && view != nullptr) view->Shown();
  return changed;
}

int DisabledInputFilter::FilterEvent(wxEvent& event) {
  if (!IsInput(event.GetEventType())) return Event_Skip;
  auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
  auto* top = window != nullptr ? dynamic_cast<DialogWindow*>(wxGetTopLevelParent(window)) : nullptr;
  if (top == nullptr || top->view == nullptr || Enabled(*top)) return Event_Skip;
  return Event_Processed;  // taken, so GTK does not act on it either
}

bool DisabledInputFilter::Enabled(DialogWindow& window) { return window.view->Owner().IsWindowEnabled(); }


bool DisabledInputFilter::IsInput(wxEventType type) {
  static const std::set<wxEventType> kInput = {
      wxEVT_LEFT_DOWN,   wxEVT_LEFT_UP,   wxEVT_LEFT_DCLICK,  wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
      wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP,  wxEVT_RIGHT_DCLICK, wxEVT_AUX1_DOWN,
      wxEVT_AUX1_UP,     wxEVT_AUX2_DOWN, wxEVT_AUX2_UP,      wxEVT_MOTION,      wxEVT_MOUSEWHEEL,
      wxEVT_KEY_DOWN,    wxEVT_KEY_UP,    wxEVT_CHAR,         wxEVT_CHAR_HOOK,   wxEVT_CONTEXT_MENU,
      wxEVT_CLOSE_WINDOW};
  return kInput.count(type) != 0;
}

WxView* ViewOf(WindowHandle handle) {
  Dialog* d = FindDialog(handle);
  return d != nullptr ? dynamic_cast<WxView*>(d->GetView()) : nullptr;
}

// ---- WxView ----

WxView::WxView(WxBackend& backend, Dialog& dialog, wxWindow* parent)
    : backend_(backend), dialog_(dialog), window_(new DialogWindow) {
  const DialogTemplate& t = *dialog.Template();
  long style = 0;
  if (t.style & dialog_style::kCaption) style |= wxCAPTION;
  if (t.style & dialog_style::kSysMenu) style |= wxSYSTEM_MENU | wxCLOSE_BOX;
  if (t.style & dialog_style::kMinimizeBox) style |= wxMINIMIZE_BOX;
  if (t.style & dialog_style::kSizingFrame) style |= wxRESIZE_BORDER;
  if (!(t.style & dialog_style::kCaption)) style |= wxBORDER_RAISED;
  window_->Create(parent, wxID_ANY, ToWx(dialog.Caption()), wxDefaultPosition, wxDefaultSize, style);
  window_->view = this;
  // The font first: dialog units are measured with it. The template's face
  // ("MS Shell Dlg") is a Windows alias; its size is kept on the default face.
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetPointSize(t.fontSize > 0 ? t.fontSize : font.GetPointSize());
  window_->SetFont(font);
  window_->SetClientSize(window_->ConvertDialogToPixels(wxSize(t.rect.w, t.rect.h)));
  for (size_t i = 0; i < dialog.Controls().size(); ++i) {
    wxWindow* w = MakeControl(i);
    controls_.push_back(w);
    Bindings(i, w);
    Sync(i);
  }

  DialogWindow* win = window_;
  window_->Bind(wxEVT_CHAR_HOOK, [win](wxKeyEvent& e) {
    WxView* v = win->view;
    int key = e.GetKeyCode();
    if (v == nullptr) return e.Skip();
    if (key == WXK_ESCAPE) return v->Owner().PressEscape();
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
      auto* edit = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
      if (edit != nullptr && edit->IsMultiLine()) return e.Skip();
      return v->Owner().PressEnter();
    }
    e.Skip();
  });
  window_->Bind(wxEVT_PAINT, [win](wxPaintEvent&) {
    wxPaintDC dc(win);  // GTK has drawn the background; the dialog only hears of the paint
    if (WxView* v = win->view) v->Owner().HandleMessage(WM_PAINT, 0, 0);
  });
  window_->Bind(wxEVT_CLOSE_WINDOW, [win](wxCloseEvent& e) {
    if (e.CanVeto()) e.Veto();
    if (WxView* v = win->view) v->Owner().HandleMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  // GTK windows have no system menu: its entries form a context menu.
  window_->Bind(wxEVT_CONTEXT_MENU, [win](wxContextMenuEvent&) {
    WxView* v = win->view;
    if (v == nullptr || v->Owner().MenuEntries().empty()) return;
    std::vector<MenuEntry> entries = v->Owner().MenuEntries();
    wxMenu menu;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].text.empty()) {
        menu.AppendSeparator();
      } else {
        menu.Append(wxID_HIGHEST + 1 + int(i), ToWx(entries[i].text));
      }
    }
    int chosen = win->GetPopupMenuSelectionFromUser(menu);
    if (chosen == wxID_NONE || win->view == nullptr) return;
    win->view->Owner().HandleMessage(WM_SYSCOMMAND, entries[size_t(chosen - wxID_HIGHEST - 1)].command, 0);
  });
}

WxView::~WxView() {
  window_->view = nullptr;
  window_->Destroy();
}

wxWindow* WxView::MakeControl(size_t index) {
  const ControlTemplate& t = *dialog_.Controls()[index].tmpl;
  wxPoint pos = window_->ConvertDialogToPixels(wxPoint(t.rect.x, t.rect.y));
  wxSize size = window_->ConvertDialogToPixels(wxSize(t.rect.w, t.rect.h));
  wxSize natural(size.x, -1);  // check boxes, radio buttons and combo boxes keep their own height
  long align = (t.style & style::kCentre) ? wxALIGN_CENTRE_HORIZONTAL : (t.style & style::kRight) ? wxALIGN_RIGHT : wxALIGN_LEFT;
  switch (t.cls) {
    case ControlClass::Button: {
      auto* b = new PushButton(window_, ToWx(t.text), pos, size);
      if (t.style & style::kDefault) b->SetDefault();
      return b;
    }
    case ControlClass::CheckBox:
      return new wxCheckBox(window_, wxID_ANY, ToWx(t.text), pos, natural);
    case ControlClass::RadioButton:
      return new wxRadioButton(window_, wxID_ANY, ToWx(t.text), pos, natural, (t.style & style::kGroup) ? wxRB_GROUP : 0);
    case ControlClass::GroupBox:
      return new wxStaticBox(window_, wxID_ANY, ToWx(t.text), pos, size);
    case ControlClass::Static:
      return new wxStaticText(window_, wxID_ANY, "", pos, size, align | wxST_NO_AUTORESIZE);
    case ControlClass::Icon:
      return new wxStaticBitmap(window_, wxID_ANY, wxNullBitmap, pos, size);
    case ControlClass::Edit: {
      long s = 0;
      if (t.style & style::kMultiLine) s |= wxTE_MULTILINE;
      if (t.style & style::kReadOnly) s |= wxTE_READONLY;
      if (t.style & style::kCentre) s |= wxTE_CENTRE;
      if (!(t.style & style::kBorder) && !(t.style & style::kMultiLine)) s |= wxBORDER_NONE;
      return new wxTextCtrl(window_, wxID_ANY, "", pos, size, s);
    }
    case ControlClass::ComboBox:  // a drop-down list looks like wxChoice
      return new wxChoice(window_, wxID_ANY, pos, natural);
    case ControlClass::Progress:
    case ControlClass::Animation:
      return new PaintedControl(window_, index, pos, size, false);
    case ControlClass::FooButton:
      return new PaintedControl(window_, index, pos, size, (t.style & style::kTabStop) != 0);
    case ControlClass::FontStatic:
    case ControlClass::HoverFontStatic:
      return new PaintedControl(window_, index, pos, size, false);
  }
  return nullptr;
}

void WxView::Bindings(size_t index, wxWindow* w) {
  DialogWindow* win = window_;
  ControlId id = IdAt(index);
  auto viewOf = [win]() { return win->view; };
  auto click = [viewOf, id](wxCommandEvent&) {
    if (WxView* v = viewOf()) v->Owner().ClickControl(id);
  };
  switch (dialog_.Controls()[index].tmpl->cls) {
    case ControlClass::Button: w->Bind(wxEVT_BUTTON, click); break;
    case ControlClass::CheckBox: w->Bind(wxEVT_CHECKBOX, click); break;
    case ControlClass::RadioButton: w->Bind(wxEVT_RADIOBUTTON, click); break;
    case ControlClass::ComboBox:
      w->Bind(wxEVT_CHOICE, [viewOf, id](wxCommandEvent& e) {
        if (WxView* v = viewOf()) v->Owner().ChooseItem(id, e.GetSelection());
      });
      break;
    case ControlClass::Edit:
      w->Bind(wxEVT_TEXT, [viewOf, id, w](wxCommandEvent&) {
        WxView* v = viewOf();
        if (v != nullptr && !v->syncing_) v->Owner().TypeText(id, FromWx(static_cast<wxTextCtrl*>(w)->GetValue()));
      });
      break;
    default: break;
  }
  if (dynamic_cast<PaintedControl*>(w) == nullptr) {
    w->Bind(wxEVT_SET_FOCUS, [viewOf, id](wxFocusEvent& e) {
      e.Skip();
      if (WxView* v = viewOf()) v->Owner().FocusChanged(id);
    });
  }
}

void WxView::Sync(size_t index) {
  const ControlState& s = dialog_.Controls()[index];
  wxWindow* w = controls_[index];
  if (w == nullptr) return;
  syncing_ = true;
  w->Enable(s.enabled);
  w->Show(s.visible);
  wxString text = ToWx(s.text);
  switch (s.tmpl->cls) {
    case ControlClass::Button:
    case ControlClass::GroupBox:
      if (w->GetLabel() != text) w->SetLabel(text);
      break;
    case ControlClass::CheckBox:
      w->SetLabel(text);
      static_cast<wxCheckBox*>(w)->SetValue(s.checked);
      break;
    case ControlClass::RadioButton:
      w->SetLabel(text);
      if (s.checked) static_cast<wxRadioButton*>(w)->SetValue(true);
      break;
    case ControlClass::Static: {
      auto* st = static_cast<wxStaticText*>(w);
      st->SetLabelText(text);
      st->Wrap(st->GetSize().x);
      break;
    }
    case ControlClass::Icon:
      if (const Image* icon = FindIcon(s.icon)) static_cast<wxStaticBitmap*>(w)->SetBitmap(ToBitmap(*icon));
      break;
    case ControlClass::Edit: {
      auto* edit = static_cast<wxTextCtrl*>(w);
      if (s.font) edit->SetFont(MakeFont(*s.font, window_->GetFont()));
      if (edit->GetValue() != text) edit->ChangeValue(text);
      if (s.textColour) edit->SetForegroundColour(ToColour(*s.textColour));
      if (s.backColour) edit->SetBackgroundColour(ToColour(*s.backColour));
      // s.vScrollBar needs nothing here: GTK shows a multi-line edit's
      // scroll bar exactly when its text needs one, which is what the
      // dialogs ask for.
      break;
    }
    case ControlClass::ComboBox: {
      auto* choice = static_cast<wxChoice*>(w);
      wxArrayString items;
      for (const ControlState::Item& item : s.items) items.Add(ToWx(item.text));
      if (choice->GetStrings() != items) choice->Set(items);
      choice->SetSelection(s.selection);
      break;
    }
    case ControlClass::Animation:
      static_cast<PaintedControl*>(w)->Animate(s.playing);
      w->Refresh(false);
      break;
    case ControlClass::Progress:
    case ControlClass::FooButton:
    case ControlClass::FontStatic:
    case ControlClass::HoverFontStatic:
      w->Refresh(false);
      break;
  }
  syncing_ = false;
}

void WxView::Place() {
  if (placed_) return;
  placed_ = true;
  const DialogTemplate& t = *dialog_.Template();
  if (t.style & dialog_style::kCentred) {
    window_->CentreOnScreen();
  } else {
    window_->Move(window_->ConvertDialogToPixels(wxPoint(t.rect.x, t.rect.y)));
  }
}

void WxView::Show(bool visible) {
  if (visible) Place();
  window_->Show(visible);
}

void WxView::Refresh(size_t index) {
  if (index == kDialogItself) {
    window_->SetTitle(ToWx(dialog_.Caption()));
    if (dialog_.Icon() != icon_) {
      icon_ = dialog_.Icon();
      wxIcon icon;
      if (const Image* image = FindIcon(icon_)) icon.CopyFromBitmap(ToBitmap(*image));
      window_->SetIcon(icon);
    }
    return;
  }
  if (index < controls_.size()) Sync(index);
}

int WxView::LineCount(size_t index) {
  auto* edit = index < controls_.size() ? dynamic_cast<wxTextCtrl*>(controls_[index]) : nullptr;
  if (edit == nullptr) return 1;
  // Measured before the window is shown, so GTK's own layout is not there yet:
  // the text wrapped in the control's font at the width the text view gets
  // (less the scroll bar and the view's frame and margins).
  wxBitmap scratch(1, 1);
  wxMemoryDC dc(scratch);
  dc.SetFont(edit->GetFont());
  WxSurface surface(dc, edit);
  int width = edit->GetSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, edit) - 8;
  return static_cast<int>(WrapText(surface, dialog_.Controls()[index].text, width).size());
}

void WxView::Repaint(size_t index) {
  if (index < controls_.size() && controls_[index] != nullptr) controls_[index]->Refresh(false);
}

int WxView::RunModal() {
  if (earlyEnd_) return *earlyEnd_;
  Place();
  focusWhenShown_ = true;
  if (window_->IsShown()) Shown();
  return backend_.RunModalLoop(dialog_, [this] { return window_->ShowModal(); });
}

// The focus the dialog chose before it was shown, given as its window is
// mapped (GTK takes no focus in a window not yet shown), before any input is
// handled: given later, from the loop, it could come after a click that has
// opened a dialog above this one, and wx's SetFocus raises the window of the
// control it focuses, which would hide that dialog behind its owner.
void WxView::Shown() {
  if (!focusWhenShown_) return;
  focusWhenShown_ = false;
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (dialog_.FocusedControl() != kNoId && IdAt(i) == dialog_.FocusedControl()) Focus(i);
  }
}

void WxView::EndModal(int result) {
  if (window_->IsModal()) {
    window_->EndModal(result);
  } else {
    earlyEnd_ = result;
  }
}

}  // namespace ui::wx
