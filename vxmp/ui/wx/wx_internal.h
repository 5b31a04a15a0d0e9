// What the parts of the wx backend share (wx_backend.h names them).
#pragma once

#include "ui/surface.h"
#include "ui/wx/wx_backend.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <wx/wx.h>
#include <wx/eventfilter.h>

namespace ui::wx {

// Texts of the package are 8-bit; take UTF-8 when they are valid UTF-8, else
// Latin-1, so that no text comes out empty.
wxString ToWx(std::string_view text);
std::string FromWx(const wxString& s);
wxColour ToColour(Colour c);
Colour FromColour(const wxColour& c);
wxBitmap ToBitmap(const Image& image);
// A layer font on this system: the size in pixels or in points, the face when
// the system has it; the Windows monospace faces fall back to the system's
// monospace family, anything else to the default face.
wxFont MakeFont(const Font& font, const wxFont& base);

// The layer's drawing surface on a wx device context.
class WxSurface : public Surface {
 public:
  WxSurface(wxDC& dc, wxWindow* window);

  Colour System(SysColour which) const override;
  void FillRect(const Rect& r, Colour c) override;
  bool GradientFillV(const Rect& r, Colour top, Colour bottom) override;
  void DrawImage(const Image& image, int x, int y, Colour transparent) override;
  bool SetFont(const Font& font) override;
  Size MeasureText(std::string_view text) override;
  void DrawText(std::string_view text, int x, int y, Colour c) override;
  void Clip(const Rect& r) override;

 private:
  wxDC& dc_;
  wxWindow* window_;
};

class WxView;

// The dialog window; its handlers reach the view while it lives.
class DialogWindow : public wxDialog {
 public:
  WxView* view = nullptr;
  // wxDialog ends the loop of a modal dialog that hides; a Windows dialog
  // stays modal, its owner disabled, until it ends (the partition update
  // hides behind its progress dialog while it works).
  bool Show(bool show = true) override;
};

// Input to the window of a disabled dialog (the owner of a modal one) is
// swallowed before wx or GTK act on it: Windows gives a disabled window no
// input, and GTK's own insensitive state would paint every control grey.
class DisabledInputFilter : public wxEventFilter {
 public:
  int FilterEvent(wxEvent& event) override;

 private:
  static bool Enabled(DialogWindow& window);
  static bool IsInput(wxEventType type);
};

// A control painted through the layer: the owner-drawn widgets and the
// animation.
class PaintedControl : public wxControl {
 public:
  PaintedControl(DialogWindow* parent, size_t index, const wxPoint& pos, const wxSize& size, bool focusable);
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

  // The window has just been mapped; no input has reached it yet.
  void Shown();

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
  bool focusWhenShown_ = false;
  std::optional<int> earlyEnd_;
  int icon_ = 0;
  std::set<size_t> tracked_, hoverPending_;
};

// The view of the dialog with that handle, or nullptr.
WxView* ViewOf(WindowHandle handle);

}  // namespace ui::wx
