// The drawing surface that owner-drawn controls paint on. The wx backend puts
// a device context behind it; ImageSurface paints into an in-memory Image and
// records the text it is asked to draw, so tests can read both.
#pragma once

#include "ui/types.h"

#include <string>
#include <string_view>
#include <vector>

namespace ui {

struct Font {
  std::string face;        // empty = the system's default face
  int height = 8;          // logical units (pixels), as given to font creation;
                           // 0 = the control's own font (the dialog's font)
  int pointSize10 = 0;     // when not 0: the size in tenths of a point
                           // (CreatePointFont), in place of height
  int weight = 400;        // 400 normal, 900 heavy
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  bool antialiased = false;
};

enum class SysColour { ButtonFace, ButtonText, Highlight, Light, Shadow, DarkShadow, GrayText };

class Surface {
 public:
  virtual ~Surface() = default;

  virtual Colour System(SysColour which) const = 0;
  virtual void FillRect(const Rect& r, Colour c) = 0;
  // The system's vertical gradient fill, top row `top`, bottom row `bottom`.
  // False when the system offers none (the caller then draws bands itself).
  virtual bool GradientFillV(const Rect& r, Colour top, Colour bottom) = 0;
  // Draws image with its pixels of colour `transparent` left out.
  virtual void DrawImage(const Image& image, int x, int y, Colour transparent) = 0;
  // Selects the font for the text calls; false when it cannot be created.
  virtual bool SetFont(const Font& font) = 0;
  virtual Size MeasureText(std::string_view text) = 0;
  // One line of text, transparent background, top-left at x, y.
  virtual void DrawText(std::string_view text, int x, int y, Colour c) = 0;
  // Clipping to r until the next call (an empty rect ends clipping).
  virtual void Clip(const Rect& r) = 0;
};

// Horizontal placement of text in DrawTextBox.
enum class Align { Left, Centre, Right };

struct TextLayout {
  Align align = Align::Left;
  bool wordBreak = false;   // wrap at blanks (and at "\n"); else one line
  bool vCentre = false;     // centre the text block vertically
  bool ellipsis = false;    // one line: end with "..." when it does not fit
};

// DrawText in a box: wraps, aligns, centres and cuts as layout says, with the
// surface's current font. Returns the bounding box of the drawn text.
Rect DrawTextBox(Surface& s, std::string_view text, const Rect& box, Colour c, const TextLayout& layout);

// The lines DrawTextBox would draw for text in a box `width` pixels wide.
std::vector<std::string> WrapText(Surface& s, std::string_view text, int width);

// Push-button frame (DrawFrameControl DFCS_BUTTONPUSH): raised, or sunken when
// pushed.
void DrawPushFrame(Surface& s, const Rect& r, bool pushed);
// Dotted focus rectangle.
void DrawFocusRect(Surface& s, const Rect& r);
// One-pixel frame.
void FrameRect(Surface& s, const Rect& r, Colour c);

// The embossed look of a disabled bitmap: every dark pixel of image (not
// transparent, average of its channels below 192) is put in `highlight` one
// pixel right and down, then in `shadow` in place; everything else becomes
// transparent. The result is one pixel wider and higher than image.
Image MakeEmbossed(const Image& image, Colour transparent, Colour highlight, Colour shadow);

// In-memory surface for the headless backend and tests.
class ImageSurface : public Surface {
 public:
  struct TextRun {
    std::string text;
    int x, y;
    Colour colour;
    Font font;
  };

  // width x height pixels filled with `fill`. systemGradient = false makes
  // GradientFillV report that the system has none.
  ImageSurface(int width, int height, Colour fill, bool systemGradient = true);

  const Image& Pixels() const { return image_; }
  const std::vector<TextRun>& Texts() const { return texts_; }
  // Makes SetFont fail, as a font the system cannot create.
  void FailFonts() { failFonts_ = true; }

  Colour System(SysColour which) const override;
  void FillRect(const Rect& r, Colour c) override;
  bool GradientFillV(const Rect& r, Colour top, Colour bottom) override;
  void DrawImage(const Image& image, int x, int y, Colour transparent) override;
  bool SetFont(const Font& font) override;
  // Every character is half the font height wide (at least 1 pixel); the
  // control's own font (height 0) is 6 x 13 pixels, the dialog font's cell.
  Size MeasureText(std::string_view text) override;
  void DrawText(std::string_view text, int x, int y, Colour c) override;
  void Clip(const Rect& r) override;

 private:
  void Put(int x, int y, Colour c);

  Image image_;
  bool systemGradient_;
  bool failFonts_ = false;
  Font font_;
  Rect clip_{};
  std::vector<TextRun> texts_;
};

}  // namespace ui
