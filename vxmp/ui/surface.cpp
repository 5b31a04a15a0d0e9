/*
 * Lays out text, draws the classic button frames and focus dots, and supplies ImageSurface, a
 * surface in memory. The free drawing functions work through the Surface interface and its current
 * font, so SetFont must come before WrapText or DrawTextBox. In ImageSurface, filled rectangles
 * and images reach the picture through Put, which applies the clip, while text is kept as a list
 * of calls.
 */
#include "ui/surface.h"

#include <algorithm>

namespace ui {

// Fills each line with as many words as fit. At 6 pixels a character and width 60, "hello big
// world" gives "hello big" (54) and "world", since all three words need 90. Runs of blanks shrink
// to one, and an empty paragraph still yields an empty line, so the result has at least one line.
std::vector<std::string> WrapText(Surface& s, std::string_view text, int width) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string_view paragraph = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string line;
    size_t pos = 0;
    while (pos < paragraph.size()) {
      size_t blank = paragraph.find(' ', pos);
      std::string_view word = paragraph.substr(pos, blank == std::string_view::npos ? std::string_view::npos : blank - pos);
      pos = blank == std::string_view::npos ? paragraph.size() : blank + 1;
      if (word.empty()) continue;
      std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
      if (!line.empty() && s.MeasureText(candidate).w > width) {
        lines.push_back(line);
        line = std::string(word);  // a word wider than the box stays whole, as DrawText keeps it
      } else {
        line = candidate;
      }
    }
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

Rect DrawTextBox(Surface& s, std::string_view text, const Rect& box, Colour c, const TextLayout& layout) {
  std::vector<std::string> lines;
  if (layout.wordBreak) {
    lines = WrapText(s, text, box.w);
  } else {
    std::string line(text);
    // Characters go from the end until the rest fits together with the dots: at 6 pixels each, 12
    // characters in a box of 60 become 7 plus "...". In a box too narrow even for the dots, they
    // remain alone and stick out.
    if (layout.ellipsis && s.MeasureText(line).w > box.w) {
      while (!line.empty() && s.MeasureText(line + "...").w > box.w) line.pop_back();
      line += "...";
    }
    lines.push_back(line);
  }
  int lineHeight = s.MeasureText("Ag").h;
  int total = lineHeight * static_cast<int>(lines.size());
  // Text taller than the box sticks out evenly: 26 pixels of lines in a height of 20 start 3 above
  // it.
  int y = layout.vCentre ? box.y + (box.h - total) / 2 : box.y;
  // Starts inside out, with the left edge at the box's right and the right edge at its left, so
  // that the lines themselves set both.
  Rect bounds{box.x + box.w, y, 0, total};
  int right = box.x;
  for (const std::string& line : lines) {
    int w = s.MeasureText(line).w;
    int x = box.x;
    if (layout.align == Align::Centre) x = box.x + (box.w - w) / 2;
    if (layout.align == Align::Right) x = box.Right() - w;
    if (!line.empty()) s.DrawText(line, x, y, c);
    bounds.x = std::min(bounds.x, x);
    right = std::max(right, x + w);
    y += lineHeight;
  }
  bounds.w = std::max(0, right - bounds.x);
  return bounds;
}

void FrameRect(Surface& s, const Rect& r, Colour c) {
  if (r.w <= 0 || r.h <= 0) return;
  s.FillRect({r.x, r.y, r.w, 1}, c);
  s.FillRect({r.x, r.Bottom() - 1, r.w, 1}, c);
  s.FillRect({r.x, r.y, 1, r.h}, c);
  s.FillRect({r.Right() - 1, r.y, 1, r.h}, c);
}

void DrawPushFrame(Surface& s, const Rect& r, bool pushed) {
  s.FillRect(r, s.System(SysColour::ButtonFace));
  if (pushed) {
    FrameRect(s, r, s.System(SysColour::DarkShadow));
    FrameRect(s, {r.x + 1, r.y + 1, r.w - 2, r.h - 2}, s.System(SysColour::Shadow));
    return;
  }
  // The lower right colour is painted last and so owns the top right and bottom left corners.
  auto edge = [&](const Rect& e, Colour topLeft, Colour bottomRight) {
    if (e.w <= 0 || e.h <= 0) return;
    s.FillRect({e.x, e.y, e.w, 1}, topLeft);
    s.FillRect({e.x, e.y, 1, e.h}, topLeft);
    s.FillRect({e.x, e.Bottom() - 1, e.w, 1}, bottomRight);
    s.FillRect({e.Right() - 1, e.y, 1, e.h}, bottomRight);
  };
  edge(r, s.System(SysColour::Highlight), s.System(SysColour::DarkShadow));
  edge({r.x + 1, r.y + 1, r.w - 2, r.h - 2}, s.System(SysColour::Light), s.System(SysColour::Shadow));
}

void DrawFocusRect(Surface& s, const Rect& r) {
  Colour c = s.System(SysColour::ButtonText);
  // Every second pixel is set in a plain colour, not inverted, so drawing the frame twice does not
  // remove it.
  for (int x = r.x; x < r.Right(); x += 2) {
    s.FillRect({x, r.y, 1, 1}, c);
    s.FillRect({x, r.Bottom() - 1, 1, 1}, c);
  }
  for (int y = r.y; y < r.Bottom(); y += 2) {
    s.FillRect({r.x, y, 1, 1}, c);
    s.FillRect({r.Right() - 1, y, 1, 1}, c);
  }
}

Image MakeEmbossed(const Image& image, Colour transparent, Colour highlight, Colour shadow) {
  // One pixel larger each way to hold the highlight, which is shifted right and down by one.
  // Shadows are set after the highlights and win where both fall. A mean below 192 counts as dark:
  // grey 128 is kept, while button face (212, 208, 200), mean 206, drops out.
  Image out(image.width + 1, image.height + 1, transparent);
  auto dark = [&](int x, int y) {
    Colour c = image.At(x, y);
    return c != transparent && (Red(c) + Green(c) + Blue(c)) / 3 < 192;
  };
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (dark(x, y)) out.Set(x + 1, y + 1, highlight);
    }
  }
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (dark(x, y)) out.Set(x, y, shadow);
    }
  }
  return out;
}

// ---- ImageSurface ----

ImageSurface::ImageSurface(int width, int height, Colour fill, bool systemGradient)
    : image_(width, height, fill), systemGradient_(systemGradient) {}

Colour ImageSurface::System(SysColour which) const {
  // The classic Windows scheme, fixed so that tests can name the colours.
  switch (which) {
    case SysColour::ButtonFace: return Rgb(212, 208, 200);
    case SysColour::ButtonText: return Rgb(0, 0, 0);
    case SysColour::Highlight: return Rgb(255, 255, 255);
    // The same as ButtonFace, so the inner upper left edge of a raised button does not show.
    case SysColour::Light: return Rgb(212, 208, 200);
    case SysColour::Shadow: return Rgb(128, 128, 128);
    case SysColour::DarkShadow: return Rgb(64, 64, 64);
    case SysColour::GrayText: return Rgb(128, 128, 128);
  }
  return 0;
}

void ImageSurface::Put(int x, int y, Colour c) {
  // A clip without width or height means no clipping; its right and bottom edges are exclusive.
  if (clip_.w > 0 && clip_.h > 0 &&
      (x < clip_.x || y < clip_.y || x >= clip_.Right() || y >= clip_.Bottom())) {
    return;
  }
  image_.Set(x, y, c);
}

void ImageSurface::FillRect(const Rect& r, Colour c) {
  for (int y = r.y; y < r.Bottom(); ++y) {
    for (int x = r.x; x < r.Right(); ++x) Put(x, y, c);
  }
}

bool ImageSurface::GradientFillV(const Rect& r, Colour top, Colour bottom) {
  if (!systemGradient_) return false;
  auto mix = [&](unsigned a, unsigned b, int y) {
    // A single row would divide by zero below. Dividing by h - 1 makes the last row exactly the
    // bottom colour, and signed arithmetic allows falling values: from 200 to 100 over 5 rows, row
    // 1 is 175.
    if (r.h <= 1) return a;
    return static_cast<unsigned>(static_cast<int>(a) + (static_cast<int>(b) - static_cast<int>(a)) * y / (r.h - 1));
  };
  for (int y = 0; y < r.h; ++y) {
    Colour c = Rgb(mix(Red(top), Red(bottom), y), mix(Green(top), Green(bottom), y), mix(Blue(top), Blue(bottom), y));
    FillRect({r.x, r.y + y, r.w, 1}, c);
  }
  return true;
}

void ImageSurface::DrawImage(const Image& image, int x, int y, Colour transparent) {
  for (int iy = 0; iy < image.height; ++iy) {
    for (int ix = 0; ix < image.width; ++ix) {
      Colour c = image.At(ix, iy);
      if (c != transparent) Put(x + ix, y + iy, c);
    }
  }
}

bool ImageSurface::SetFont(const Font& font) {
  // On failure the previous font stays in use.
  if (failFonts_) return false;
  font_ = font;
  return true;
}

Size ImageSurface::MeasureText(std::string_view text) {
  if (font_.height == 0) return {6 * static_cast<int>(text.size()), 13};
  int charWidth = std::max(1, font_.height / 2);
  return {charWidth * static_cast<int>(text.size()), font_.height};
}

void ImageSurface::DrawText(std::string_view text, int x, int y, Colour c) {
  // Sets no pixels and ignores the clip: the text is stored with its place, colour and the font of
  // this moment.
  texts_.push_back({std::string(text), x, y, c, font_});
}

void ImageSurface::Clip(const Rect& r) { clip_ = r; }

}  // namespace ui
