#include "ui/wx/wx_backend.h"

#include "ui/surface.h"

#include <set>
#include <thread>
#include <wx/wx.h>
#include <wx/dcbuffer.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/fontenum.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>  // after wx/msgdlg.h, which it builds on

namespace ui {

namespace {

// Texts of the package are 8-bit; take UTF-8 when they are valid UTF-8, else
// Latin-1, so that no text comes out empty.
wxString ToWx(std::string_view text) {
  wxString s = wxString::FromUTF8(text.data(), text.size());
  if (s.empty() && !text.empty()) s = wxString(text.data(), wxConvISO8859_1, text.size());
  return s;
}

std::string FromWx(const wxString& s) { return std::string(s.utf8_str()); }

wxColour ToColour(Colour c) { return wxColour(Red(c), Green(c), Blue(c)); }
Colour FromColour(const wxColour& c) { return Rgb(c.Red(), c.Green(), c.Blue()); }

wxBitmap ToBitmap(const Image& image) {
  if (image.width <= 0 || image.height <= 0) return wxBitmap();
  wxImage img(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      Colour c = image.At(x, y);
      img.SetRGB(x, y, Red(c), Green(c), Blue(c));
    }
  }
  img.SetMaskColour(255, 0, 255);  // magenta is transparent in the program's pictures
  return wxBitmap(img);
}

// A layer font on this system: the size in pixels or in points, the face when
// the system has it; the Windows monospace faces fall back to the system's
// monospace family, anything else to the default face.
wxFont MakeFont(const Font& font, const wxFont& base) {
  if (font.height == 0 && font.pointSize10 == 0) return base;
  int height = font.height;
  // "MS Sans Serif" is a raster font on Windows, whose smallest size is that
  // of the 8-point dialog font: smaller heights come out at that size there.
  if (font.face == "MS Sans Serif") height = std::max(height, base.GetPixelSize().y);
  wxFontInfo info = font.pointSize10 != 0 ? wxFontInfo(font.pointSize10 / 10.0) : wxFontInfo(wxSize(0, height));
  bool mono = font.face == "Courier New" || font.face == "Courier";
  info.Family(mono ? wxFONTFAMILY_TELETYPE : wxFONTFAMILY_DEFAULT)
      .Italic(font.italic)
      .Underlined(font.underline)
      .Strikethrough(font.strikeout)
      .Weight(font.weight);
  if (!font.face.empty() && wxFontEnumerator::IsValidFacename(ToWx(font.face))) info.FaceName(ToWx(font.face));
  return wxFont(info);
}

// The layer's drawing surface on a wx device context.
class WxSurface : public Surface {
 public:
  WxSurface(wxDC& dc, wxWindow* window) : dc_(dc), window_(window) { dc_.SetBackgroundMode(wxTRANSPARENT); }

  Colour System(SysColour which) const override {
    // On Windows the button face is the dialog's background; GTK's button
    // colour is not, and would show as a grey box round every painted control.
    if (which == SysColour::ButtonFace) return FromColour(wxGetTopLevelParent(window_)->GetBackgroundColour());
    wxSystemColour id = wxSYS_COLOUR_BTNFACE;
    switch (which) {
      case SysColour::ButtonFace: break;
      case SysColour::ButtonText: id = wxSYS_COLOUR_BTNTEXT; break;
      case SysColour::Highlight: id = wxSYS_COLOUR_BTNHIGHLIGHT; break;
      case SysColour::Light: id = wxSYS_COLOUR_3DLIGHT; break;
      case SysColour::Shadow: id = wxSYS_COLOUR_BTNSHADOW; break;
      case SysColour::DarkShadow: id = wxSYS_COLOUR_3DDKSHADOW; break;
      case SysColour::GrayText: id = wxSYS_COLOUR_GRAYTEXT; break;
    }
    return FromColour(wxSystemSettings::GetColour(id));
  }
  void FillRect(const Rect& r, Colour c) override {
    if (r.w <= 0 || r.h <= 0) return;
    dc_.SetPen(*wxTRANSPARENT_PEN);
    dc_.SetBrush(wxBrush(ToColour(c)));
    dc_.DrawRectangle(r.x, r.y, r.w, r.h);
  }
  bool GradientFillV(const Rect& r, Colour top, Colour bottom) override {
    if (r.w > 0 && r.h > 0) dc_.GradientFillLinear(wxRect(r.x, r.y, r.w, r.h), ToColour(top), ToColour(bottom), wxSOUTH);
    return true;
  }
  void DrawImage(const Image& image, int x, int y, Colour transparent) override {
    (void)transparent;  // ToBitmap masks magenta, the only transparent colour in use
    wxBitmap bitmap = ToBitmap(image);
    if (bitmap.IsOk()) dc_.DrawBitmap(bitmap, x, y, true);
  }
  bool SetFont(const Font& font) override {
    wxFont f = MakeFont(font, window_->GetFont());
    if (!f.IsOk()) return false;
    dc_.SetFont(f);
    return true;
  }
  Size MeasureText(std::string_view text) override {
    wxCoord w = 0, h = 0;
    dc_.GetTextExtent(text.empty() ? wxString(" ") : ToWx(text), &w, &h);
    return {text.empty() ? 0 : int(w), int(h)};
  }
  void DrawText(std::string_view text, int x, int y, Colour c) override {
    dc_.SetTextForeground(ToColour(c));
    dc_.DrawText(ToWx(text), x, y);
  }
  void Clip(const Rect& r) override {
    dc_.DestroyClippingRegion();
    if (r.w > 0 && r.h > 0) dc_.SetClippingRegion(r.x, r.y, r.w, r.h);
  }

 private:
  wxDC& dc_;
  wxWindow* window_;
};

class WxView;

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

// The dialog window; its handlers reach the view while it lives.
class DialogWindow : public wxDialog {
 public:
  WxView* view = nullptr;
  // wxDialog ends the loop of a modal dialog that hides; a Windows dialog
  // stays modal, its owner disabled, until it ends (the partition update
  // hides behind its progress dialog while it works).
  bool Show(bool show = true) override {
    if (!show && IsModal()) return wxTopLevelWindow::Show(false);
    return wxDialog::Show(show);
  }
};

// Input to the window of a disabled dialog (the owner of a modal one) is
// swallowed before wx or GTK act on it: Windows gives a disabled window no
// input, and GTK's own insensitive state would paint every control grey.
class DisabledInputFilter : public wxEventFilter {
 public:
  int FilterEvent(wxEvent& event) override {
    if (!IsInput(event.GetEventType())) return Event_Skip;
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    auto* top = window != nullptr ? dynamic_cast<DialogWindow*>(wxGetTopLevelParent(window)) : nullptr;
    if (top == nullptr || top->view == nullptr || Enabled(*top)) return Event_Skip;
    return Event_Processed;  // taken, so GTK does not act on it either
  }

 private:
  static bool Enabled(DialogWindow& window);
  static bool IsInput(wxEventType type) {
    static const std::set<wxEventType> kInput = {
        wxEVT_LEFT_DOWN,   wxEVT_LEFT_UP,   wxEVT_LEFT_DCLICK,  wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
        wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP,  wxEVT_RIGHT_DCLICK, wxEVT_AUX1_DOWN,
        wxEVT_AUX1_UP,     wxEVT_AUX2_DOWN, wxEVT_AUX2_UP,      wxEVT_MOTION,      wxEVT_MOUSEWHEEL,
        wxEVT_KEY_DOWN,    wxEVT_KEY_UP,    wxEVT_CHAR,         wxEVT_CHAR_HOOK,   wxEVT_CONTEXT_MENU,
        wxEVT_CLOSE_WINDOW};
    return kInput.count(type) != 0;
  }
};

// A control painted through the layer: the owner-drawn widgets and the
// animation.
class PaintedControl : public wxControl {
 public:
  PaintedControl(DialogWindow* parent, size_t index, const wxPoint& pos, const wxSize& size, bool focusable)
      : wxControl(parent, wxID_ANY, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
        dialog_(parent), index_(index), focusable_(focusable), timer_(this) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // GTK would focus any control; one without a tab stop (the logo) never
    // takes the focus, as in a Windows dialog.
    if (!focusable_) SetCanFocus(false);
    Bind(wxEVT_PAINT, &PaintedControl::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &PaintedControl::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &PaintedControl::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &PaintedControl::OnLeftUp, this);
    Bind(wxEVT_MOTION, &PaintedControl::OnMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &PaintedControl::OnLeave, this);
    Bind(wxEVT_SET_FOCUS, &PaintedControl::OnFocus, this);
    Bind(wxEVT_KEY_UP, &PaintedControl::OnKeyUp, this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      ++frame_;
      Refresh(false);
    });
  }
  bool AcceptsFocus() const override { return focusable_ && IsEnabled() && IsShown(); }
  bool AcceptsFocusFromKeyboard() const override { return AcceptsFocus(); }
  wxSize DoGetBestSize() const override { return GetSize(); }
  // The animation's frame timer.
  void Animate(bool playing) {
    if (playing && !timer_.IsRunning()) timer_.Start(100);
    if (!playing && timer_.IsRunning()) timer_.Stop();
  }

 private:
  const ControlState* State() const;
  Dialog* Owner() const;
  void OnPaint(wxPaintEvent&);
  static void PaintProgress(Surface& surface, const Rect& client, const ControlState& s);
  void OnLeftDown(wxMouseEvent&);
  void OnLeftUp(wxMouseEvent&);
  void OnMotion(wxMouseEvent&);
  void OnLeave(wxMouseEvent&);
  void OnFocus(wxFocusEvent&);
  void OnKeyUp(wxKeyEvent&);

  DialogWindow* dialog_;
  size_t index_;
  bool focusable_;
  bool down_ = false;
  wxTimer timer_;
  size_t frame_ = 0;
};

class WxView : public View {
 public:
  WxView(WxBackend& backend, Dialog& dialog, wxWindow* parent);
  ~WxView() override;

  void Show(bool visible) override;
  void Refresh(size_t index) override;
  void Repaint(size_t index) override;
  int RunModal() override;
  void EndModal(int result) override;
  void BringToFront() override {
    window_->Raise();
    backend_.BroughtToFront(dialog_);
  }
  void Focus(size_t index) override {
    if (index < controls_.size() && window_->IsShown()) controls_[index]->SetFocus();
  }
  bool TrackHover(size_t index, unsigned) override {
    tracked_.insert(index);
    hoverPending_.insert(index);
    return true;
  }
  int LineCount(size_t index) override;

  Dialog& Owner() { return dialog_; }
  DialogWindow* Window() { return window_; }
  wxWindow* ControlWindow(size_t index) { return index < controls_.size() ? controls_[index] : nullptr; }
  ControlId IdAt(size_t index) const { return dialog_.Controls()[index].tmpl->id; }

  // Hover and leave of a painted control (see TrackHover).
  bool TakeHoverRequest(size_t index) { return hoverPending_.erase(index) != 0; }
  bool Untrack(size_t index) { return tracked_.erase(index) != 0; }

 private:
  wxWindow* MakeControl(size_t index);
  void Bindings(size_t index, wxWindow* w);
  void Sync(size_t index);
  void Place();

  WxBackend& backend_;
  Dialog& dialog_;
  DialogWindow* window_;
  std::vector<wxWindow*> controls_;
  bool syncing_ = false;
  bool placed_ = false;
  std::optional<int> earlyEnd_;
  int icon_ = 0;
  std::set<size_t> tracked_, hoverPending_;
};

WxView* ViewOf(WindowHandle handle) {
  Dialog* d = FindDialog(handle);
  return d != nullptr ? dynamic_cast<WxView*>(d->GetView()) : nullptr;
}

bool DisabledInputFilter::Enabled(DialogWindow& window) { return window.view->Owner().IsWindowEnabled(); }

// ---- PaintedControl ----

const ControlState* PaintedControl::State() const {
  WxView* v = dialog_->view;
  if (v == nullptr || index_ >= v->Owner().Controls().size()) return nullptr;
  return &v->Owner().Controls()[index_];
}

Dialog* PaintedControl::Owner() const { return dialog_->view != nullptr ? &dialog_->view->Owner() : nullptr; }

void PaintedControl::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  WxSurface surface(dc, this);
  wxSize size = GetClientSize();
  Rect client{0, 0, size.x, size.y};
  const ControlState* s = State();
  // A transparent animation shows the dialog's own background around its frames.
  bool transparent = s != nullptr && s->tmpl->cls == ControlClass::Animation && (s->tmpl->style & style::kTransparent);
  surface.FillRect(client, transparent ? FromColour(dialog_->GetBackgroundColour()) : surface.System(SysColour::ButtonFace));
  if (s == nullptr) return;
  if (s->painter != nullptr) {
    Dialog* d = Owner();
    DrawContext context{client, s->text, s->pressed, !s->enabled, d->FocusedControl() == s->tmpl->id};
    s->painter->Paint(surface, context);
  } else if (s->tmpl->cls == ControlClass::Progress) {
    PaintProgress(surface, client, *s);
  } else if (s->tmpl->cls == ControlClass::Animation) {
    if (const std::vector<Image>* frames = FindAnimation(s->animation); frames != nullptr && !frames->empty()) {
      const Image& frame = (*frames)[frame_ % frames->size()];
      surface.DrawImage(frame, (size.x - frame.width) / 2, (size.y - frame.height) / 2, kMagenta);
    }
  } else if (surface.SetFont(Font{"", 0})) {  // an owner-drawn control nobody attached a widget to
    TextLayout layout;
    layout.align = Align::Centre;
    layout.vCentre = true;
    layout.wordBreak = true;
    DrawTextBox(surface, s->text, client, surface.System(SysColour::ButtonText), layout);
  }
}

// A smooth bar in the control's bar colour, drawn here because GTK's gauge
// takes no colour and ignores the template's height.
void PaintedControl::PaintProgress(Surface& surface, const Rect& client, const ControlState& s) {
  constexpr Colour kClassicHighlight = Rgb(0, 0, 128);
  Rect inner = client;
  if (s.tmpl->style & style::kBorder) {
    FrameRect(surface, client, surface.System(SysColour::Shadow));
    inner = {1, 1, client.w - 2, client.h - 2};
  }
  surface.FillRect(inner, Rgb(255, 255, 255));
  int low = std::min(s.rangeMin, s.rangeMax), high = std::max(s.rangeMin, s.rangeMax);
  if (high == low) return;
  long long filled = static_cast<long long>(inner.w) * (s.position - low) / (high - low);
  surface.FillRect({inner.x, inner.y, static_cast<int>(filled), inner.h}, s.barColour.value_or(kClassicHighlight));
}

void PaintedControl::OnLeftDown(wxMouseEvent&) {
  const ControlState* s = State();
  if (s == nullptr || !s->enabled) return;
  if (s->painter != nullptr && s->painter->SwallowsMouse()) return;
  if (AcceptsFocus()) SetFocus();
  down_ = true;
  if (!HasCapture()) CaptureMouse();
  Owner()->PressedChanged(s->tmpl->id, true);
}

void PaintedControl::OnLeftUp(wxMouseEvent& e) {
  if (!down_) return;
  down_ = false;
  if (HasCapture()) ReleaseMouse();
  const ControlState* s = State();
  if (s == nullptr) return;
  ControlId id = s->tmpl->id;
  Dialog* d = Owner();
  d->PressedChanged(id, false);
  if (GetClientRect().Contains(e.GetPosition())) d->ClickControl(id);  // may close the dialog
}

void PaintedControl::OnMotion(wxMouseEvent& e) {
  const ControlState* s = State();
  if (s == nullptr) return;
  Dialog* d = Owner();
  ControlId id = s->tmpl->id;
  SetCursor(d->CursorFor(id) == Cursor::Hand ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
  if (down_) d->PressedChanged(id, GetClientRect().Contains(e.GetPosition()));
  if (s->painter == nullptr) return;
  s->painter->OnMouseMove();
  if (dialog_->view->TakeHoverRequest(index_)) {
    // The 1 ms hover time has passed by the time the queue gets to it.
    WindowHandle h = d->Handle();
    size_t index = index_;
    CallAfter([h, index] {
      WxView* v = ViewOf(h);
      if (v == nullptr || index >= v->Owner().Controls().size()) return;
      if (OwnerDrawn* p = v->Owner().Controls()[index].painter) p->OnMouseHover();
    });
  }
}

void PaintedControl::OnLeave(wxMouseEvent&) {
  const ControlState* s = State();
  if (s == nullptr || s->painter == nullptr || !dialog_->view->Untrack(index_)) return;
  s->painter->OnMouseLeave();
}

// Only gaining the focus counts: a move within the dialog reports its new
// control, and a focus lost to another window (a modal dialog over this one)
// leaves the dialog's focused control as it was, as the dialog manager
// gives it back when the dialog is active again.
void PaintedControl::OnFocus(wxFocusEvent& e) {
  e.Skip();
  if (const ControlState* s = State()) Owner()->FocusChanged(s->tmpl->id);
}

void PaintedControl::OnKeyUp(wxKeyEvent& e) {
  const ControlState* s = State();
  if (s != nullptr && e.GetKeyCode() == WXK_SPACE && s->enabled) {
    Owner()->HandleCommand(s->tmpl->id);  // the keyboard clicks even a button that ignores the mouse
    return;
  }
  e.Skip();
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
  if (dialog_.FocusedControl() != kNoId) {
    ControlId id = dialog_.FocusedControl();
    DialogWindow* win = window_;
    window_->CallAfter([win, id] {  // once shown, so that GTK takes it
      WxView* v = win->view;
      if (v == nullptr) return;
      for (size_t i = 0; i < v->controls_.size(); ++i) {
        if (v->IdAt(i) == id) v->Focus(i);
      }
    });
  }
  return backend_.RunModalLoop(dialog_, [this] { return window_->ShowModal(); });
}

void WxView::EndModal(int result) {
  if (window_->IsModal()) {
    window_->EndModal(result);
  } else {
    earlyEnd_ = result;
  }
}

// The application object of a dialog-based program: everything runs from
// OnRun, and wx's own command-line parsing is left out (the run-mode words
// are not wx options).
// Keeps what wx logs before the display is open, where its own target would
// show a message box and, with no display, end the process in GTK instead.
class StartupLog : public wxLog {
 public:
  explicit StartupLog(std::string* text) : text_(text) {}

 protected:
  void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override {
    if (text_->empty()) *text_ = message.utf8_string();
  }

 private:
  std::string* text_;
};

class VxmpApp : public wxApp {
 public:
  VxmpApp(std::function<int()> application, bool* ran)
      : application_(std::move(application)), ran_(ran) {}
  bool OnInit() override {
    // The display is open: from here on wx reports in its windows.
    delete wxLog::SetActiveTarget(nullptr);
    // A dialog that must not be interrupted (the partition update) refuses
    // the end of the session.
    Bind(wxEVT_QUERY_END_SESSION, [](wxCloseEvent& e) {
      if (!QueryEndSession() && e.CanVeto()) {
        e.Veto();
      } else {
        e.Skip();
      }
    });
    return true;
  }
  int OnRun() override {
    *ran_ = true;
    WxBackend backend;
    SetBackend(&backend);
    int code = application_();
    SetBackend(nullptr);
    return code;
  }

 private:
  std::function<int()> application_;
  bool* ran_;
};

}  // namespace

// ---- WxBackend ----

WxBackend::WxBackend() : alive_(std::make_shared<bool>(true)), disabledInput_(new DisabledInputFilter) {
  wxInitAllImageHandlers();
  wxEvtHandler::AddFilter(disabledInput_.get());
}

WxBackend::~WxBackend() {
  *alive_ = false;
  timers_.clear();
  wxEvtHandler::RemoveFilter(disabledInput_.get());
}

bool WxBackend::IsUiThread() const { return wxIsMainThread(); }

void WxBackend::Post(std::function<void()> task) {
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(task));
  }
  std::shared_ptr<bool> alive = alive_;
  wxTheApp->CallAfter([this, alive] {
    if (*alive) RunPosted();
  });
}

void WxBackend::RunPosted() {
  if (!modal_.empty() && modal_.back()->IsEnded()) {
    ++deferred_;  // for the loop below this one
    return;
  }
  std::function<void()> task;
  {
    std::lock_guard lock(postedMutex_);
    if (posted_.empty()) return;
    task = std::move(posted_.front());
    posted_.pop_front();
  }
  task();
}

int WxBackend::RunModalLoop(const Dialog& dialog, const std::function<int()>& loop) {
  modal_.push_back(&dialog);
  int result = loop();
  modal_.pop_back();
  std::shared_ptr<bool> alive = alive_;
  for (; deferred_ > 0; --deferred_) {
    wxTheApp->CallAfter([this, alive] {
      if (*alive) RunPosted();
    });
  }
  return result;
}

std::unique_ptr<View> WxBackend::CreateView(Dialog& dialog) {
  WxView* owner = ViewOf(dialog.Parent());
  return std::make_unique<WxView>(*this, dialog, owner != nullptr ? owner->Window() : nullptr);
}

namespace {

int WxButtonId(int button) {
  switch (button) {
    case IDYES: return wxID_YES;
    case IDNO: return wxID_NO;
    case IDCANCEL: return wxID_CANCEL;
    default: return wxID_OK;
  }
}

// Script mode: the button `id` of a modal dialog clicked once its loop runs.
void PressWhenUp(wxDialog& dialog, int id) {
  wxDialog* d = &dialog;  // the call goes with the dialog if it goes first
  d->CallAfter([d, id] {
    if (!d->IsModal()) return PressWhenUp(*d, id);
    wxWindow* button = d->FindWindow(id);
    if (button == nullptr) return d->EndModal(id);  // GTK's own file chooser has no wx buttons
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->HandleWindowEvent(click);
  });
}

// Windows wraps a message box's long lines, so that the box stays narrow; the
// generic box would keep each line whole, however wide.
std::string WrapForBox(const std::string& text) {
  wxBitmap scratch(1, 1);
  wxMemoryDC dc(scratch);
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  WxSurface surface(dc, nullptr);  // only measures
  int width = std::min(wxGetDisplaySize().x * 5 / 8, 75 * dc.GetCharWidth());
  std::string wrapped;
  size_t start = 0;
  for (;;) {  // lines that fit stay exactly as they are
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (surface.MeasureText(line).w > width) {
      std::string joined;
      for (const std::string& part : WrapText(surface, line, width)) joined += (joined.empty() ? "" : "\n") + part;
      line = joined;
    }
    wrapped += line;
    if (end == std::string::npos) return wrapped;
    wrapped += '\n';
    start = end + 1;
  }
}

}  // namespace

int WxBackend::ShowMessageBox(const BoxRequest& request) {
  long style = wxCENTRE;
  switch (request.flags & 0xF) {
    case MB_OKCANCEL: style |= wxOK | wxCANCEL; break;
    case MB_YESNO: style |= wxYES_NO; break;
    case MB_YESNOCANCEL: style |= wxYES_NO | wxCANCEL; break;
    default: style |= wxOK; break;
  }
  switch (request.flags & 0xF0) {
    case MB_ICONSTOP: style |= wxICON_ERROR; break;
    case MB_ICONQUESTION: style |= wxICON_QUESTION; break;
    case MB_ICONEXCLAMATION: style |= wxICON_WARNING; break;
    case MB_ICONINFORMATION: style |= wxICON_INFORMATION; break;
    default: break;
  }
  if (request.flags & MB_DEFBUTTON2) style |= (request.flags & 0xF) == MB_OKCANCEL ? wxCANCEL_DEFAULT : wxNO_DEFAULT;
  WxView* owner = ViewOf(request.owner);
  // The generic box shows its icon; GTK's native one does not.
  wxGenericMessageDialog box(owner != nullptr ? owner->Window() : nullptr, ToWx(WrapForBox(request.text)),
                             ToWx(request.caption), style);
  if ((request.flags & 0xF) == MB_YESNO) box.SetEscapeId(wxID_NO);
  wxTimer held;  // a held box looks for its answer while it is up
  if (scripted_) {
    ShownEvent e;
    e.kind = ShownEvent::Kind::Box;
    e.caption = request.caption;
    e.text = request.text;
    e.flags = request.flags;
    e.thread = std::this_thread::get_id();
    std::optional<int> queued = TakeAnswer();
    if (queued == kHoldAnswer) {
      held.Bind(wxEVT_TIMER, [this, &box, &held, flags = request.flags](wxTimerEvent&) {
        if (std::optional<int> answer = TakeAnswer()) {
          held.Stop();
          PressWhenUp(box, WxButtonId(Resolve(flags, answer)));
        }
      });
      held.Start(20);
    } else {
      e.answer = Resolve(request.flags, queued);
      PressWhenUp(box, WxButtonId(e.answer));
    }
    journal_.Record(std::move(e));
  }
  boxes_.push_back(&box);
  int shown = box.ShowModal();
  std::erase(boxes_, &box);
  switch (shown) {
    case wxID_YES: return IDYES;
    case wxID_NO: return IDNO;
    case wxID_CANCEL: return IDCANCEL;
    default: return IDOK;
  }
}

std::optional<std::string> WxBackend::ShowSaveFileDialog(const SaveFileRequest& request) {
  // Rebuilt without the closing "||", for which GTK would show an empty filter.
  std::string filter;
  for (const FileFilter& f : ParseFilter(request.filter)) {
    filter += (filter.empty() ? "" : "|") + f.description + "|" + f.pattern;
  }
  // The program asks its own replace question; GTK has no read-only test
  // to go with OFN_NOREADONLYRETURN (the tool reports an unwritable file).
  long style = wxFD_SAVE;
  if (request.flags & OFN_OVERWRITEPROMPT) style |= wxFD_OVERWRITE_PROMPT;
  if (!(request.flags & OFN_NOCHANGEDIR)) style |= wxFD_CHANGE_DIR;
  WxView* owner = ViewOf(request.owner);
  wxFileDialog dialog(owner != nullptr ? owner->Window() : nullptr, ToWx(request.title), ToWx(request.initialDir),
                      ToWx(request.initialName), ToWx(filter), style);
  if (!scripted_) {
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return FromWx(dialog.GetPath());
  }
  // Script mode: the chooser comes up and goes with the script's answer, the
  // path the script typed in.
  ShownEvent e;
  e.kind = ShownEvent::Kind::SaveFile;
  e.caption = request.title;
  e.text = request.initialName;
  journal_.Record(std::move(e));
  std::optional<std::string> answer;
  {
    std::lock_guard lock(answersMutex_);
    if (!saveAnswers_.empty()) {
      answer = saveAnswers_.front();
      saveAnswers_.pop_front();
    }
  }
  PressWhenUp(dialog, answer ? wxID_OK : wxID_CANCEL);
  ++fileDialogs_;
  dialog.ShowModal();
  --fileDialogs_;
  return answer;
}

void WxBackend::SetBusyCursor(bool busy) {
  if (busy) {
    wxBeginBusyCursor();
  } else if (wxIsBusy()) {
    wxEndBusyCursor();
  }
}

void WxBackend::SetTimer(WindowHandle window, unsigned id, unsigned ms) {
  auto timer = std::make_unique<wxTimer>();
  timer->Bind(wxEVT_TIMER, [window, id](wxTimerEvent&) {
    if (Dialog* d = FindDialog(window)) d->HandleMessage(WM_TIMER, id, 0);
  });
  timer->Start(int(ms));
  timers_[{window, id}] = std::move(timer);
}

void WxBackend::KillTimer(WindowHandle window, unsigned id) { timers_.erase({window, id}); }

void WxBackend::DialogOpened(const Dialog& dialog) {
  if (!scripted_) return;
  ShownEvent e;
  e.kind = ShownEvent::Kind::Open;
  e.templateId = dialog.TemplateId();
  e.caption = dialog.Caption();
  journal_.Record(std::move(e));
}

void WxBackend::DialogClosed(const Dialog& dialog) {
  std::erase_if(timers_, [&](const auto& timer) { return timer.first.first == dialog.Handle(); });
  if (!scripted_) return;
  ShownEvent e;
  e.kind = ShownEvent::Kind::Close;
  e.templateId = dialog.TemplateId();
  journal_.Record(std::move(e));
}

void WxBackend::BroughtToFront(const Dialog& dialog) {
  if (!scripted_) return;
  ShownEvent e;
  e.kind = ShownEvent::Kind::Front;
  e.templateId = dialog.TemplateId();
  journal_.Record(std::move(e));
}

void WxBackend::SetScripted(std::FILE* echo) {
  scripted_ = true;
  journal_.SetEcho(echo);
}

std::optional<int> WxBackend::TakeAnswer() {
  std::lock_guard lock(answersMutex_);
  if (answers_.empty()) return std::nullopt;
  int queued = answers_.front();
  answers_.pop_front();
  return queued;
}

int WxBackend::Resolve(unsigned flags, std::optional<int> queued) {
  return queued && OffersButton(flags, *queued) ? *queued : DefaultButton(flags);
}

void WxBackend::QueueAnswer(int button) {
  std::lock_guard lock(answersMutex_);
  answers_.push_back(button);
}

void WxBackend::QueueSaveFile(std::optional<std::string> path) {
  std::lock_guard lock(answersMutex_);
  saveAnswers_.push_back(std::move(path));
}

bool WxBackend::Call(std::function<void()> fn, Millis timeout) { return CallOnUiThread(*this, std::move(fn), timeout); }

void WxBackend::OnTop(std::function<void(Dialog&)> action) { OnTopDialog(*this, std::move(action)); }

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

void WxBackend::Press(ControlId id) {
  OnTop([this, id](Dialog& d) { SimulateClick(d, id); });
}

void WxBackend::PressEnter() {
  OnTop([](Dialog& d) { PressKey(d, WXK_RETURN); });
}

void WxBackend::PressEscape() {
  OnTop([](Dialog& d) { PressKey(d, WXK_ESCAPE); });
}

void WxBackend::Menu(unsigned command) {
  OnTop([command](Dialog& d) {
    if (!d.IsWindowEnabled()) return;
    auto* view = dynamic_cast<WxView*>(d.GetView());
    if ((command & 0xFFF0) == SC_CLOSE && view != nullptr) {
      view->Window()->Close();  // as the window's close box: the close event
    } else {
      d.HandleMessage(WM_SYSCOMMAND, command, 0);
    }
  });
}

void WxBackend::Choose(ControlId id, int index) {
  OnTop([id, index](Dialog& d) {
    auto* choice = dynamic_cast<wxChoice*>(ControlWindow(d, id));
    if (choice == nullptr || !choice->IsEnabled() || index < 0 || index >= int(choice->GetCount())) return;
    choice->SetSelection(index);
    wxCommandEvent e(wxEVT_CHOICE, choice->GetId());
    e.SetInt(index);
    e.SetEventObject(choice);
    choice->HandleWindowEvent(e);
  });
}

void WxBackend::Type(ControlId id, std::string text) {
  OnTop([id, text](Dialog& d) {
    auto* edit = dynamic_cast<wxTextCtrl*>(ControlWindow(d, id));
    if (edit == nullptr || !edit->IsEnabled() || !edit->IsEditable()) return;
    edit->ChangeValue(ToWx(text));
    wxCommandEvent e(wxEVT_TEXT, edit->GetId());  // one change, as a paste makes
    e.SetString(edit->GetValue());
    e.SetEventObject(edit);
    edit->HandleWindowEvent(e);
  });
}

void WxBackend::Check(ControlId id, bool on) {
  OnTop([this, id, on](Dialog& d) {
    if (d.Item(id).IsChecked() != on) SimulateClick(d, id);
  });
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

std::optional<int> RunWxProgram(int argc, char** argv, std::function<int()> application, std::string* why) {
  bool ran = false;
  why->clear();
  wxLog::SetActiveTarget(new StartupLog(why));  // wx deletes it when it ends
  wxApp::SetInstance(new VxmpApp(std::move(application), &ran));
  int code = wxEntry(argc, argv);
  if (ran) return code;
  if (why->empty()) *why = "GTK cannot start";
  return std::nullopt;
}

}  // namespace ui
