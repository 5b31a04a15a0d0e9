// Painting: the layer's surface on a wx device context, and the controls
// painted through the layer (the owner-drawn widgets, the animation, the
// progress bar), with the mouse and keys they take.
#include "ui/wx/wx_internal.h"

#include <wx/dcbuffer.h>
#include <wx/fontenum.h>

namespace ui::wx {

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

// ---- WxSurface ----

WxSurface::WxSurface(wxDC& dc, wxWindow* window) : dc_(dc), window_(window) { dc_.SetBackgroundMode(wxTRANSPARENT); }

Colour WxSurface::System(SysColour which) const {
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

void WxSurface::FillRect(const Rect& r, Colour c) {
  if (r.w <= 0 || r.h <= 0) return;
  dc_.SetPen(*wxTRANSPARENT_PEN);
  dc_.SetBrush(wxBrush(ToColour(c)));
  dc_.DrawRectangle(r.x, r.y, r.w, r.h);
}

bool WxSurface::GradientFillV(const Rect& r, Colour top, Colour bottom) {
  if (r.w > 0 && r.h > 0) dc_.GradientFillLinear(wxRect(r.x, r.y, r.w, r.h), ToColour(top), ToColour(bottom), wxSOUTH);
  return true;
}

void WxSurface::DrawImage(const Image& image, int x, int y, Colour transparent) {
  (void)transparent;  // ToBitmap masks magenta, the only transparent colour in use
  wxBitmap bitmap = ToBitmap(image);
  if (bitmap.IsOk()) dc_.DrawBitmap(bitmap, x, y, true);
}

bool WxSurface::SetFont(const Font& font) {
  wxFont f = MakeFont(font, window_->GetFont());
  if (!f.IsOk()) return false;
  dc_.SetFont(f);
  return true;
}

Size WxSurface::MeasureText(std::string_view text) {
  wxCoord w = 0, h = 0;
  dc_.GetTextExtent(text.empty() ? wxString(" ") : ToWx(text), &w, &h);
  return {text.empty() ? 0 : int(w), int(h)};
}

void WxSurface::DrawText(std::string_view text, int x, int y, Colour c) {
  dc_.SetTextForeground(ToColour(c));
  dc_.DrawText(ToWx(text), x, y);
}

void WxSurface::Clip(const Rect& r) {
  dc_.DestroyClippingRegion();
  if (r.w > 0 && r.h > 0) dc_.SetClippingRegion(r.x, r.y, r.w, r.h);
}

// ---- PaintedControl ----

PaintedControl::PaintedControl(DialogWindow* parent, size_t index, const wxPoint& pos, const wxSize& size,
                               bool focusable)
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

}  // namespace ui::wx
