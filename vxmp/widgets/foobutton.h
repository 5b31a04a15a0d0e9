// FooButton: an owner-drawn push button with a bitmap, centred text and a
// vertical gradient background; bitmap-only for the logos.
#pragma once

#include "ui/dialog.h"

#include <optional>

namespace widgets {

// The bottom colour of the button gradient (COLORREF, so RGB 200, 200, 216).
constexpr ui::Colour kGradientBottom = 0xD8C8C8;
constexpr ui::Colour kGradientTop = 0xFFFFFF;

class FooButton : public ui::OwnerDrawn {
 public:
  // Type 0 plain (bitmap and text only), 1 push (frame, gradient, focus).
  void SetButtonType(int type);
  // 0 none, 1 left-aligned single line, 2 centred single line, 3 word-wrapped.
  void SetTextMode(int mode);
  // 0 none, 1 focus rectangle, 2 focus rectangle and default-button frame.
  void SetFocusMode(int mode);
  // Bitmap resource (ui::RegisterBitmap); 0 = none. Magenta is transparent.
  void SetBitmap(int resource);
  void SetGradient(bool on);
  // On: presses and releases are swallowed, the button never reports a click.
  void SetIgnoreMouse(bool on);
  void SetTextColour(ui::Colour colour);

  // The logo settings: plain, no text, no focus, no gradient, ignores the mouse.
  void ApplyLogoSettings(int bitmap);
  // The flow-button settings: push, centred text, focus rectangle, gradient.
  void ApplyFlowButtonSettings(int bitmap);

  int ButtonType() const { return type_; }
  int TextMode() const { return textMode_; }
  int FocusMode() const { return focusMode_; }
  int Bitmap() const { return bitmap_; }
  bool Gradient() const { return gradient_; }
  // The control's template style was not a plain push button (a default one).
  bool WasDefault() const { return wasDefault_; }

  void Paint(ui::Surface& surface, const ui::DrawContext& context) override;
  bool SwallowsMouse() const override { return ignoreMouse_; }
  void OnAttach(const ui::Control& control) override;

  // The gradient without the system's fill: 255 horizontal bands, band i
  // (0 .. 254) covering rows i * h / 255 to (i + 1) * h / 255 in
  // top + (bottom - top) * i / 255 per channel.
  static void DrawBandGradient(ui::Surface& surface, const ui::Rect& r, ui::Colour top, ui::Colour bottom);

 private:
  void Changed() const { control_.Invalidate(); }

  ui::Control control_;
  int type_ = 1;
  int textMode_ = 2;
  int focusMode_ = 0;
  int bitmap_ = 0;
  std::optional<ui::Colour> textColour_;  // none: the system button-text colour
  bool gradient_ = false;
  bool ignoreMouse_ = false;
  bool wasDefault_ = false;
};

}  // namespace widgets
