/*
 * Keeps the text's style in plain fields and builds the font from them anew at each paint, so a
 * setter need only store its values and invalidate the control. That control arrives through
 * OnAttach, while the text and the client area come from the draw context.
 */
#include "widgets/fontstatic.h"

#include "ui/layer.h"

namespace widgets {

void CFontStatic::SetFontStyle(std::string faceName, int height, ui::Colour textColour, unsigned flags) {
  faceName_ = std::move(faceName);
  height_ = height;
  textColour_ = textColour;
  bold_ = bold_ || (flags & kFontBold);
  italic_ = italic_ || (flags & kFontItalic);
  underline_ = underline_ || (flags & kFontUnderline);
  strikeout_ = strikeout_ || (flags & kFontStrikeout);
  antialiased_ = antialiased_ || (flags & kFontAntialiased);
  alignment_ = (flags & kAlignCentre) ? ui::Align::Centre : (flags & kAlignRight) ? ui::Align::Right : ui::Align::Left;
  control_.Invalidate();
}

// Once a colour is set, no call here brings the button face back.
void CFontStatic::SetBackColour(ui::Colour colour) {
  backColour_ = colour;
  control_.Invalidate();
}

ui::Font CFontStatic::PaintFont() const {
  ui::Font font;
  font.face = faceName_;
  font.height = height_;
  font.weight = bold_ ? 900 : 400;
  font.italic = italic_;
  font.underline = underline_;
  font.strikeout = strikeout_;
  font.antialiased = antialiased_;
  return font;
}

void CFontStatic::Paint(ui::Surface& surface, const ui::DrawContext& context) {
  // The background comes first, so it is filled even when the font fails and the text is skipped.
  surface.FillRect(context.client, backColour_ ? *backColour_ : surface.System(ui::SysColour::ButtonFace));
  if (!surface.SetFont(PaintFont())) {
    ui::MessageBox(ui::MainWindow(), "A call to CreateFont failed.", "Error", ui::MB_ICONEXCLAMATION);
    return;
  }
  ui::TextLayout layout;
  layout.align = alignment_;
  layout.wordBreak = true;
  ui::DrawTextBox(surface, context.text, context.client, textColour_, layout);
}

}  // namespace widgets
