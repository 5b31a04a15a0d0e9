// What the parts of the win32 backend share (win32_backend.h names them).
#pragma once

#include "ui/surface.h"
#include "ui/win32/win32_backend.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#ifndef UNICODE
#define UNICODE  // the W calls' names and resource ids (IDC_WAIT)
#endif
#include <windows.h>
// The layer's own names that windows.h would turn into its A or W calls.
#undef CreateWindow
#undef DrawText
#undef MessageBox
#undef PostMessage
#undef RegisterWindowMessage

namespace ui::win32 {

// The package's texts are 8-bit: UTF-8 when they are valid UTF-8, else
// Latin-1, so that no text comes out empty.
std::wstring Wide(std::string_view text);
std::string Narrow(const std::wstring& text);
std::wstring WindowText(HWND window);

// A layer font on GDI (CreateFontW; CreatePointFont's size for pointSize10),
// nullptr when it cannot be made; the caller deletes it.
HFONT MakeFont(const Font& font, HDC dc);

// The template as the dialog manager reads it (DLGTEMPLATEEX and its items),
// DWORD-aligned.
std::vector<WORD> BuildTemplate(const DialogTemplate& t);

// The layer's drawing surface on a GDI device context; base is the control's
// own font (Font height 0).
class GdiSurface : public Surface {
 public:
  GdiSurface(HDC dc, HFONT base);
  ~GdiSurface() override;
  GdiSurface(const GdiSurface&) = delete;
  GdiSurface& operator=(const GdiSurface&) = delete;

  Colour System(SysColour which) const override;
  void FillRect(const Rect& r, Colour c) override;
  bool GradientFillV(const Rect& r, Colour top, Colour bottom) override;
  void DrawImage(const Image& image, int x, int y, Colour transparent) override;
  bool SetFont(const Font& font) override;
  Size MeasureText(std::string_view text) override;
  void DrawText(std::string_view text, int x, int y, Colour c) override;
  void Clip(const Rect& r) override;

 private:
  HDC dc_;
  HFONT base_;
  HGDIOBJ original_;
  HFONT made_ = nullptr;
  int baseHeight_ = 0;  // the control's own font's cell height
};

// A 32-bit top-down DIB section holding image (for blits and icons).
HBITMAP MakeBitmap(const Image& image, HDC dc);
// An icon (title bar, taskbar) of image, magenta transparent.
HICON MakeIcon(const Image& image);

class Win32View : public View {
 public:
  Win32View(Win32Backend& backend, Dialog& dialog, HWND owner);
  ~Win32View() override;
  bool Created() const { return window_ != nullptr; }

  void Show(bool visible) override;
  void Refresh(size_t index) override;
  void Repaint(size_t index) override;
  int RunModal() override;
  void EndModal(int result) override;
  void BringToFront() override;
  void Focus(size_t index) override;
  bool TrackHover(size_t index, unsigned hoverMs) override;
  int LineCount(size_t index) override;

  Dialog& Owner() { return dialog_; }
  HWND Window() const { return window_; }
  HWND ControlWindow(size_t index) const { return index < controls_.size() ? controls_[index] : nullptr; }
  // The index of a control window of this dialog, or nothing.
  std::optional<size_t> IndexOf(HWND control) const;

  // The dialog procedure's work (DWLP_USER holds the view).
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  // A subclassed control's window procedure (the painted ones).
  LRESULT HandleControl(size_t index, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The focus moved to window: the dialog hears of its control.
  void FocusMoved(HWND window);

 private:
  void Sync(size_t index);
  void SyncWindow();
  void SetText(HWND window, const std::string& text);
  void Draw(const DRAWITEMSTRUCT& item);
  INT_PTR Colours(HWND control, HDC dc);

  Win32Backend& backend_;
  Dialog& dialog_;
  HWND window_ = nullptr;
  std::vector<HWND> controls_;
  std::vector<size_t> frames_;                 // an animation's current frame
  std::map<size_t, HFONT> fonts_;              // controls' own fonts
  std::map<size_t, std::pair<Colour, HBRUSH>> brushes_;  // edits' backgrounds
  HICON icon_ = nullptr;
  int iconId_ = 0;
  size_t menuShown_ = 0;  // system-menu entries appended so far
  bool syncing_ = false;
  std::optional<int> earlyEnd_;
};

// The view of a dialog window (its DWLP_USER), or of a dialog handle; nullptr
// for any other window.
Win32View* ViewOf(HWND window);
Win32View* ViewOf(WindowHandle handle);

// One message of the thread's queue through the dialog manager: Enter and
// Escape to the dialog they are meant for, keyboard navigation, then dispatch.
// False when the queue got WM_QUIT (left in it again for the outer loop).
bool PumpMessage();

}  // namespace ui::win32
