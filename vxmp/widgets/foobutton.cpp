/*
 * Paints a button from a few mode fields, which the setters store before asking for a repaint.
 * Paint works from back to front: face, frame and gradient, bitmap, text, focus marks. The right
 * edge of the bitmap is carried through the later steps, since both the text and the focus
 * rectangle start from it.
 */
#include "widgets/foobutton.h"

#include "ui/layer.h"
#include "ui/surface.h"

namespace widgets {

using ui::SysColour;

void FooButton::SetButtonType(int type) {
  type_ = type;
  Changed();
}
void FooButton::SetTextMode(int mode) {
  textMode_ = mode;
  Changed();
}
void FooButton::SetFocusMode(int mode) {
  focusMode_ = mode;
  Changed();
}
void FooButton::SetBitmap(int resource) {
  bitmap_ = resource;
  Changed();
}
void FooButton::SetGradient(bool on) {
  gradient_ = on;
  Changed();
}
void FooButton::SetIgnoreMouse(bool on) {
  ignoreMouse_ = on;
  Changed();
}
void FooButton::SetTextColour(ui::Colour colour) {
  textColour_ = colour;
  Changed();
}

// Writes the fields directly and leaves the repaint to SetBitmap, so the whole set of changes
// invalidates the control once. The text colour is left as it was.
void FooButton::ApplyLogoSettings(int bitmap) {
  type_ = 0;
  textMode_ = 0;
  focusMode_ = 0;
  gradient_ = false;
  ignoreMouse_ = true;
  SetBitmap(bitmap);
}

void FooButton::ApplyFlowButtonSettings(int bitmap) {
  type_ = 1;
  textMode_ = 2;
  focusMode_ = 1;
  gradient_ = true;
  ignoreMouse_ = false;
  SetBitmap(bitmap);
}

// The default style is read from the template once, here; a control without state counts as not
// default.
void FooButton::OnAttach(const ui::Control& control) {
  control_ = control;
  const ui::ControlState* s = control.State();
  wasDefault_ = s != nullptr && (s->tmpl->style & ui::style::kDefault) != 0;
}

void FooButton::DrawBandGradient(ui::Surface& surface, const ui::Rect& r, ui::Colour top, ui::Colour bottom) {
  auto channel = [](unsigned t, unsigned c, int i) {
    // The signed casts matter because a channel may fall from top to bottom. From 255 to 200, band
    // 127 gives 255 - 55 * 127 / 255 = 228.
    return static_cast<unsigned>(static_cast<int>(t) + (static_cast<int>(c) - static_cast<int>(t)) * i / 255);
  };
  for (int i = 0; i < 255; ++i) {
    int y0 = i * r.h / 255;
    int y1 = (i + 1) * r.h / 255;
    // Below 255 rows many bands are empty. At height 20, bands 0 to 11 are skipped and band 12
    // paints row 0. Each band starts where the one before it ended, so no row is missed.
    if (y1 <= y0) continue;
    ui::Colour c = ui::Rgb(channel(ui::Red(top), ui::Red(bottom), i), channel(ui::Green(top), ui::Green(bottom), i),
                           channel(ui::Blue(top), ui::Blue(bottom), i));
    surface.FillRect({r.x, r.y + y0, r.w, y1 - y0}, c);
  }
}

void FooButton::Paint(ui::Surface& surface, const ui::DrawContext& context) {
  const ui::Rect& c = context.client;
  surface.FillRect(c, surface.System(SysColour::ButtonFace));
  bool push = type_ == 1;
  if (push) {
    ui::DrawPushFrame(surface, c, context.selected);
    if (gradient_) {
      // Leaves one pixel free at the left and top and two at the right and bottom, so the gradient
      // does not cover the frame there.
      ui::Rect inside{c.x + 1, c.y + 1, c.w - 3, c.h - 3};
      if (!surface.GradientFillV(inside, kGradientTop, kGradientBottom)) {
        DrawBandGradient(surface, inside, kGradientTop, kGradientBottom);
      }
    }
  }
  // A pressed push button moves its bitmap and text one pixel right and down; the focus rectangle
  // stays put.
  int shift = push && context.selected ? 1 : 0;

  const ui::Image* bitmap = bitmap_ != 0 ? ui::FindBitmap(bitmap_) : nullptr;
  // Without a bitmap this stays at the left edge, so the text gets the full width.
  int bitmapRight = c.x;
  if (bitmap != nullptr) {
    int x = textMode_ != 0 ? c.x + 5 : c.x + (c.w - bitmap->width) / 2;
    int y = c.y + (c.h - bitmap->height) / 2;
    bitmapRight = x + bitmap->width;
    if (context.disabled) {
      ui::Image embossed = ui::MakeEmbossed(*bitmap, ui::kMagenta, surface.System(SysColour::Highlight),
                                            surface.System(SysColour::Shadow));
      surface.DrawImage(embossed, x + shift, y + shift, ui::kMagenta);
    } else {
      surface.DrawImage(*bitmap, x + shift, y + shift, ui::kMagenta);
    }
  }

  // Centred text is centred in the space beside the bitmap, not in the whole button. With a
  // 32-pixel bitmap in a button 120 wide, the bitmap ends at 37 and the text has 83 pixels.
  int textLeft = bitmapRight + (textMode_ == 1 ? 5 : 0);
  ui::Rect textArea{textLeft, c.y, c.Right() - textLeft, c.h};
  if (textMode_ != 0 && surface.SetFont(ui::Font{"", 0})) {
    ui::TextLayout layout;
    layout.align = textMode_ == 1 ? ui::Align::Left : ui::Align::Centre;
    layout.wordBreak = textMode_ == 3;
    layout.ellipsis = textMode_ != 3;
    layout.vCentre = true;
    ui::Rect box{textArea.x + shift, textArea.y + shift, textArea.w, textArea.h};
    // Disabled text is drawn twice for an engraved look: the highlight copy, one pixel down and
    // right, must come first so that the grey text lies over it.
    if (context.disabled) {
      ui::DrawTextBox(surface, context.text, {box.x + 1, box.y + 1, box.w, box.h}, surface.System(SysColour::Highlight),
                      layout);
      ui::DrawTextBox(surface, context.text, box, surface.System(SysColour::GrayText), layout);
    } else {
      ui::DrawTextBox(surface, context.text, box, textColour_ ? *textColour_ : surface.System(SysColour::ButtonText),
                      layout);
    }
  }

  if (push && focusMode_ >= 1 && context.focused) {
    int left = bitmapRight + 4;
    int right = textArea.Right() - 4;
    ui::DrawFocusRect(surface, {left, c.y + 4, right - left, c.h - 8});
    if (focusMode_ == 2 && wasDefault_) ui::FrameRect(surface, c, surface.System(SysColour::DarkShadow));
  }
}

}  // namespace widgets
