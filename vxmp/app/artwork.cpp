/*
 * Paints the program's pictures from geometry and registers them with the ui layer as bitmaps and
 * icons. A picture function puts shapes on a Canvas one after another: an Area says where, a Paint
 * says in which colour, and Canvas::Fill blends the two over what is already there, so the order
 * of the calls is the order of depth. Flatten then turns the canvas into an opaque image with
 * magenta for the empty parts, while RgbaBytes keeps the soft alpha instead. Coordinates are
 * pixels with y growing downwards.
 */
#include "app/artwork.h"

#include "ui/layer.h"
#include "ui/resource.h"
#include "ui/types.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace app {

namespace {

// ---- a small anti-aliased painter ----
//
// Shapes are inside-tests over a bounding box; each pixel takes 4 x 4 samples.
// The canvas keeps coverage, so the finished picture can lose its soft edges
// into the magenta of the transparent parts without a pink fringe: edge
// pixels are mixed with a light grey near every background the pictures
// stand on (button face, the flow buttons' white-to-grey gradient).

constexpr double kPi = 3.14159265358979323846;
constexpr int kSamples = 4;

struct Pt {
  double x, y;
};

// Colour channels run from 0 to 255 but alpha from 0 to 1, so Col(255, 255, 255, 0.16) is a faint
// white veil.
struct Rgba {
  double r, g, b, a;
};

constexpr Rgba Col(double r, double g, double b, double a = 1) { return {r, g, b, a}; }

// The box must enclose the whole shape, because Fill asks the inside test only for pixels in and
// right beside it. A box that is too large costs time but changes nothing in the picture.
struct Area {
  double x0, y0, x1, y1;                  // bounding box
  std::function<bool(double, double)> in;  // the inside test
};

using Paint = std::function<Rgba(double, double)>;

Paint Solid(Rgba c) {
  return [c](double, double) { return c; };
}

Rgba Mix(Rgba a, Rgba b, double t) {
  // The clamp lets callers pass a t outside 0 to 1 and get the nearer end colour.
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Top colour at row y0 to bottom colour at row y1.
Paint Vertical(double y0, Rgba top, double y1, Rgba bottom) {
  // Rows above y0 or below y1 keep the end colours, since Mix clamps. y0 and y1 must differ, as
  // their difference is the divisor.
  return [=](double, double y) { return Mix(top, bottom, (y - y0) / (y1 - y0)); };
}

Area Circle(double cx, double cy, double r) {
  return {cx - r, cy - r, cx + r, cy + r,
          [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }};
}

Area RoundRect(double x, double y, double w, double h, double r) {
  return {x, y, x + w, y + h, [=](double px, double py) {
            if (px < x || py < y || px > x + w || py > y + h) return false;
            // dx and dy say how far the point reaches into a corner zone, and are 0 between the
            // zones. With x = 1.5 and r = 4.5, px = 3 gives dx = 3, so dy may be at most about
            // 3.35. With r = 0 both are 0 everywhere inside, which is how Rect gets its square
            // corners.
            double dx = std::max({x + r - px, px - (x + w - r), 0.0});
            double dy = std::max({y + r - py, py - (y + h - r), 0.0});
            return dx * dx + dy * dy <= r * r;
          }};
}

Area Rect(double x, double y, double w, double h) { return RoundRect(x, y, w, h, 0); }

Area Polygon(std::vector<Pt> pts) {
  // Starting from reversed extremes, an empty list leaves the right edge far left of the left one,
  // and Fill's loops do not run.
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const Pt& p : pts) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1, y1, [pts = std::move(pts)](double x, double y) {
            // Counts the edges crossed by a ray going right from the point; an odd count means
            // inside. j starts at the last point, so the outline closes by itself. The first half
            // of the condition passes only edges with one end on each side of y, so a level edge
            // is skipped and cannot bring a division by zero.
            bool inside = false;
            for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
              if ((pts[i].y > y) != (pts[j].y > y) &&
                  x < (pts[j].x - pts[i].x) * (y - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x) {
                inside = !inside;
              }
            }
            return inside;
          }};
}

double SegmentDistance(Pt p, Pt a, Pt b) {
  // Projects p on the line and clamps to the segment, which is what makes line ends round. len is
  // the squared length: for a = (0, 0), b = (4, 0) and p = (6, 0), t is 24 / 16 = 1.5, clamped to
  // 1, and the distance is 2. A segment of no length measures to its single point.
  double dx = b.x - a.x, dy = b.y - a.y;
  double len = dx * dx + dy * dy;
  double t = len == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len, 0.0, 1.0);
  double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

// A line through pts, width wide, with round ends and joints.
Area Polyline(std::vector<Pt> pts, double width, bool closed = false) {
  // Repeating the first point adds the closing segment.
  if (closed && !pts.empty()) pts.push_back(pts.front());
  double half = width / 2;
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const Pt& p : pts) {
    x0 = std::min(x0, p.x - half), y0 = std::min(y0, p.y - half);
    x1 = std::max(x1, p.x + half), y1 = std::max(y1, p.y + half);
  }
  return {x0, y0, x1, y1, [pts = std::move(pts), half](double x, double y) {
            for (size_t i = 0; i + 1 < pts.size(); ++i) {
              if (SegmentDistance({x, y}, pts[i], pts[i + 1]) <= half) return true;
            }
            // The loop above finds no segment in a single point; this draws it as a round dot.
            return pts.size() == 1 && SegmentDistance({x, y}, pts[0], pts[0]) <= half;
          }};
}

// Taking b away can only shrink the shape, so a's box still holds it.
Area Minus(Area a, Area b) {
  return {a.x0, a.y0, a.x1, a.y1, [a, b](double x, double y) { return a.in(x, y) && !b.in(x, y); }};
}

// Two shapes that do not meet may give a reversed box; nothing is painted then, as no point passes
// both tests.
Area Within(Area a, Area clip) {
  return {std::max(a.x0, clip.x0), std::max(a.y0, clip.y0), std::min(a.x1, clip.x1), std::min(a.y1, clip.y1),
          [a, clip](double x, double y) { return a.in(x, y) && clip.in(x, y); }};
}

// Points of an elliptic arc, angles in degrees (y grows downwards, so 90 is
// the bottom).
std::vector<Pt> Arc(double cx, double cy, double rx, double ry, double from, double to, int steps = 16) {
  std::vector<Pt> pts;
  // Gives steps + 1 points, both ends included. When `from` is larger than `to` the arc runs the
  // other way round: -40 to -320 starts at the upper right, goes over the top and the left side,
  // and ends at the lower right, leaving a C open to the right.
  for (int i = 0; i <= steps; ++i) {
    double a = (from + (to - from) * i / steps) * kPi / 180;
    pts.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return pts;
}

// Holds the picture row by row in straight (not premultiplied) colour, starting fully transparent.
// Later fills lie over earlier ones.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h), px_(size_t(w) * size_t(h), Col(0, 0, 0, 0)) {}

  void Fill(const Area& area, const Paint& paint) {
    // One pixel of margin round the box, then cut to the canvas, so shapes may reach past its
    // edges.
    int xa = std::max(0, int(std::floor(area.x0)) - 1), xb = std::min(w_ - 1, int(std::ceil(area.x1)) + 1);
    int ya = std::max(0, int(std::floor(area.y0)) - 1), yb = std::min(h_ - 1, int(std::ceil(area.y1)) + 1);
    for (int y = ya; y <= yb; ++y) {
      for (int x = xa; x <= xb; ++x) {
        int hits = 0;
        for (int j = 0; j < kSamples; ++j) {
          for (int i = 0; i < kSamples; ++i) {
            // Samples lie at 0.125, 0.375, 0.625 and 0.875 of the pixel each way. A shape covering
            // half the pixel gets 8 hits of 16, so an opaque colour is blended at 0.5.
            hits += area.in(x + (i + 0.5) / kSamples, y + (j + 0.5) / kSamples);
          }
        }
        if (hits == 0) continue;
        // The colour is taken once, at the pixel's centre; only the coverage comes from the
        // samples.
        Rgba c = paint(x + 0.5, y + 0.5);
        Blend(x, y, c, c.a * hits / double(kSamples * kSamples));
      }
    }
  }

  // Outline then fill: the fill covers the inner half of the line, so the
  // outline shows width / 2 wide outside the shape.
  void Outlined(const std::vector<Pt>& pts, Rgba line, double width, const Paint& fill) {
    Fill(Polyline(pts, width, true), Solid(line));
    Fill(Polygon(pts), fill);
  }

  // The coverage as straight RGBA bytes, nothing matted.
  std::vector<uint8_t> RgbaBytes() const {
    std::vector<uint8_t> bytes;
    bytes.reserve(px_.size() * 4);
    auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); };
    for (const Rgba& p : px_) {
      // Alpha is brought from 0 to 1 up to 0 to 255 here; the colour channels already have that
      // range. An untouched pixel gives four zeros.
      for (double v : {p.r, p.g, p.b, p.a * 255}) bytes.push_back(byte(v));
    }
    return bytes;
  }

  ui::Image Flatten() const {
    const Rgba matte = Col(236, 236, 240);
    ui::Image image(w_, h_, ui::kMagenta);
    for (int y = 0; y < h_; ++y) {
      for (int x = 0; x < w_; ++x) {
        const Rgba& p = px_[size_t(y) * size_t(w_) + size_t(x)];
        // One hit of 16 on an empty pixel gives 0.0625 and is dropped, leaving the pixel magenta;
        // two hits give 0.125 and stay.
        if (p.a < 0.07) continue;
        // At half coverage a red channel of 22 becomes (236 + 22) / 2 = 129. The mixed alpha is
        // not used, since the image is opaque.
        Rgba c = Mix(matte, p, p.a);
        ui::Colour colour = ui::Rgb(unsigned(std::lround(c.r)), unsigned(std::lround(c.g)), unsigned(std::lround(c.b)));
        if (colour == ui::kMagenta) colour = ui::Rgb(254, 0, 255);  // never the transparent colour by chance
        image.Set(x, y, colour);
      }
    }
    return image;
  }

 private:
  void Blend(int x, int y, Rgba c, double a) {
    Rgba& d = px_[size_t(y) * size_t(w_) + size_t(x)];
    // Puts the new colour over the old one, each weighted by its share of the resulting alpha.
    // Half over half gives out = 0.75, of which the new colour makes up 0.5 / 0.75, two thirds.
    // The check below keeps out from being a divisor of 0.
    double out = a + d.a * (1 - a);
    if (out <= 0) return;
    auto ch = [&](double s, double t) { return (s * a + t * d.a * (1 - a)) / out; };
    d = {ch(c.r, d.r), ch(c.g, d.g), ch(c.b, d.b), out};
  }

  int w_, h_;
  std::vector<Rgba> px_;
};

// ---- a stroke alphabet for the logo's word mark ----

struct Glyph {
  // Strokes run from y = 0 at the top of the letter to y = 6 at its foot. The width only sets how
  // far the next letter moves on; a stroke may go beyond it, as the tail of Q does.
  char letter;
  double width;  // in units of a 6-unit letter height
  std::vector<std::vector<Pt>> strokes;
};

// Makes one stroke of two; where the end of a and the start of b differ, Polyline draws a straight
// line between them.
std::vector<Pt> Join(std::vector<Pt> a, const std::vector<Pt>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Holds just the capitals that DrawLogo's two words use. A new word with another letter needs its
// strokes added here, since Lettering leaves out unknown letters without a gap.
const std::vector<Glyph>& Alphabet() {
  static const std::vector<Glyph> glyphs = {
      {'A', 4, {{{0, 6}, {2, 0}, {4, 6}}, {{0.7, 4}, {3.3, 4}}}},
      {'C', 4, {Arc(2, 3, 2, 3, -40, -320)}},
      {'D', 4, {Join(Join({{0, 0}}, Arc(1.4, 3, 2.6, 3, -90, 90)), {{0, 6}, {0, 0}})}},
      {'E', 3.6, {{{3.6, 0}, {0, 0}, {0, 6}, {3.6, 6}}, {{0, 3}, {3, 3}}}},
      {'G', 4, {Join(Arc(2, 3, 2, 3, -40, -340), {{4, 3.3}, {2.4, 3.3}})}},
      {'I', 0, {{{0, 0}, {0, 6}}}},
      {'L', 3.4, {{{0, 0}, {0, 6}, {3.4, 6}}}},
      {'M', 4.6, {{{0, 6}, {0, 0}, {2.3, 4}, {4.6, 0}, {4.6, 6}}}},
      {'N', 4, {{{0, 6}, {0, 0}, {4, 6}, {4, 0}}}},
      {'O', 4, {Arc(2, 3, 2, 3, 0, 360, 24)}},
      {'Q', 4, {Arc(2, 3, 2, 3, 0, 360, 24), {{2.5, 4.4}, {4.2, 6.4}}}},
      {'S', 4, {Join(Arc(2, 1.5, 2, 1.5, -20, -270), Arc(2, 4.5, 2, 1.5, -90, 160))}},
      {'T', 4, {{{0, 0}, {4, 0}}, {{2, 0}, {2, 6}}}},
      {'U', 4, {Join(Join({{0, 0}}, Arc(2, 4, 2, 2, 180, 0)), {{4, 0}})}},
  };
  return glyphs;
}

const Glyph* FindGlyph(char c) {
  for (const Glyph& g : Alphabet()) {
    if (g.letter == c) return &g;
  }
  return nullptr;
}

// Draws text in capitals height pixels high, centred on cx, top at y.
void Lettering(Canvas& canvas, std::string_view text, double cx, double y, double height, double gap, double pen,
               Rgba colour) {
  double scale = height / 6;
  // total counts a gap after each letter, the last included, so one gap comes off before centring.
  // MEDIQUILL at height 11 has 27 units of width: 27 * 11 / 6 + 9 * 3.4 = 80.1, less 3.4 is 76.7,
  // and with cx = 108 the text starts at 69.65.
  double total = 0;
  for (char c : text) {
    if (const Glyph* g = FindGlyph(c)) total += g->width * scale + gap;
  }
  double x = cx - (total - gap) / 2;
  for (char c : text) {
    const Glyph* g = FindGlyph(c);
    if (g == nullptr) continue;
    for (const std::vector<Pt>& stroke : g->strokes) {
      std::vector<Pt> pts;
      for (const Pt& p : stroke) pts.push_back({x + p.x * scale, y + p.y * scale});
      // The pen is in pixels and does not grow with the letter height, so callers choose it to
      // suit the size.
      canvas.Fill(Polyline(pts, pen), Solid(colour));
    }
    x += g->width * scale + gap;
  }
}

// ---- the pictures ----

constexpr Rgba kNavy = Col(22, 48, 96);
constexpr Rgba kInk = Col(58, 64, 78);
constexpr Rgba kMetalLine = Col(92, 98, 110);
constexpr Rgba kGreenLine = Col(22, 104, 44);
constexpr Rgba kWhite = Col(255, 255, 255);

// The badge of the logo and of the application icon: a blue disc in a navy
// ring with a heartbeat trace, scaled to radius r.
void Badge(Canvas& c, double cx, double cy, double r, double tracePen, double traceEnd) {
  // The full disc goes first; the inner one, at 0.91 of the radius, leaves its rim showing as the
  // ring, about 2.5 pixels wide for r = 28.
  c.Fill(Circle(cx, cy, r), Solid(kNavy));
  Area inner = Circle(cx, cy, r * 0.91);
  c.Fill(inner, Vertical(cy - r, Col(78, 140, 218), cy + r, Col(26, 74, 156)));
  // This highlight reaches 1.22 r above the centre, past the disc itself, so it is clipped to the
  // inner disc to keep the ring dark.
  c.Fill(Within(Circle(cx, cy - r * 0.5, r * 0.72), inner), Solid(Col(255, 255, 255, 0.16)));
  // The trace in units of r: flat, a small wave, the spike, a small wave.
  const Pt trace[] = {{-0.95, 0.05}, {-0.50, 0.05}, {-0.40, -0.08}, {-0.30, 0.05}, {-0.20, 0.05},
                      {-0.10, -0.60}, {0.05, 0.55},  {0.17, 0.05},  {0.30, 0.05},  {0.40, -0.12},
                      {0.50, 0.05},   {0.95, 0.05}};
  std::vector<Pt> pts;
  for (const Pt& p : trace) {
    // Cuts the trace short and ends it at the resting level of 0.05, so traceEnd should fall on a
    // flat stretch. At 0.62 the points up to 0.50 stay and one at 0.62 is added; at 0.95 nothing
    // is cut.
    if (p.x > traceEnd) {
      pts.push_back({cx + traceEnd * r, cy + 0.05 * r});
      break;
    }
    pts.push_back({cx + p.x * r, cy + p.y * r});
  }
  c.Fill(Within(Polyline(pts, tracePen), inner), Solid(kWhite));
}

// A quill whose nib touches `tip` and whose feather runs towards `end`.
void Quill(Canvas& c, Pt tip, Pt end, double halfWidth) {
  // tip and end must differ, because the length divides below.
  double dx = end.x - tip.x, dy = end.y - tip.y;
  double length = std::sqrt(dx * dx + dy * dy);
  double ux = dx / length, uy = dy / length;  // along the quill
  // Turns canvas coordinates into the quill's own, so that the shape tests need no angles: tip
  // becomes (0, 0) and end becomes (length, 0).
  auto local = [=](double x, double y) {      // (along, across)
    double px = x - tip.x, py = y - tip.y;
    return Pt{px * ux + py * uy, -px * uy + py * ux};
  };
  double nib = length * 0.14;
  auto vane = [=](double u) {  // half width of the feather at u
    if (u < nib || u > length) return -1.0;
    double t = (u - nib) / (length - nib);
    // The power of 0.8 moves the widest place towards the nib: the sine peaks where t to the 0.8
    // is 0.5, at t of about 0.42. The half width there is halfWidth.
    return halfWidth * std::pow(std::sin(kPi * std::pow(t, 0.8)), 0.75);
  };
  // One box serves outline, feather and nib. The margin of halfWidth + 2 leaves room for the
  // outline, which stands 1.1 outside the feather.
  Area box{std::min(tip.x, end.x) - halfWidth - 2, std::min(tip.y, end.y) - halfWidth - 2,
           std::max(tip.x, end.x) + halfWidth + 2, std::max(tip.y, end.y) + halfWidth + 2, {}};
  auto area = [box](std::function<bool(double, double)> in) {
    Area a = box;
    a.in = std::move(in);
    return a;
  };
  // Outline, feather with a few barb partings, shaft, nib.
  c.Fill(area([=](double x, double y) {
           Pt p = local(x, y);
           return std::abs(p.y) <= vane(p.x) + 1.1;
         }),
         Solid(Col(150, 98, 22)));
  c.Fill(area([=](double x, double y) {
           Pt p = local(x, y);
           double w = vane(p.x);
           // Beyond the feather's two ends w is -1, so the points there fail as well.
           if (std::abs(p.y) > w) return false;
           for (double at : {0.42, 0.58, 0.74}) {  // partings slant back towards the nib
             double side = p.y < 0 ? 0.04 : 0;
             // The inner 35 percent next to the shaft stays whole. Further out, a band 1.1 wide
             // along the quill is left unpainted and the darker outline colour beneath shows
             // through; side shifts the cuts of one half by 4 percent of the length so that the
             // two halves do not mirror each other.
             if (std::abs(p.y) > 0.35 * w && std::abs(p.x - (at + side) * length - 0.7 * std::abs(p.y)) < 0.55) {
               return false;
             }
           }
           return true;
         }),
         Vertical(end.y, Col(252, 222, 140), tip.y, Col(222, 158, 44)));
  // Covers the middle of the feather and stops 2 pixels short of its end.
  c.Fill(Polyline({{tip.x + ux * nib, tip.y + uy * nib}, {end.x - ux * 2, end.y - uy * 2}}, 1.1),
         Solid(Col(160, 104, 24)));
  c.Fill(area([=](double x, double y) {
           Pt p = local(x, y);
           // The half width grows from 0.3 at the tip to 2.9 where the feather begins. The extra
           // pixel overlaps the feather, so no gap opens between them.
           return p.x >= 0 && p.x <= nib + 1 && std::abs(p.y) <= 0.3 + 2.6 * p.x / nib;
         }),
         Solid(kInk));
}

ui::Image DrawLogo() {
  // At most 150 x 118, to fit the About box's logo area whole. The upper
  // right stays empty: in the Torvale layout the small Update and Image
  // buttons stand there, over the logo.
  Canvas c(150, 76);
  Badge(c, 30, 38, 28, 2.6, 0.62);
  // The nib meets the end of the trace: with the badge's centre, radius and traceEnd above, that
  // end lies at 30 + 0.62 * 28 = 47.36 and 38 + 0.05 * 28 = 39.4. Move the two together.
  Quill(c, {47.5, 39.5}, {67, 2}, 6.5);
  // Runs from 69.65 to 146.35, plus half a pen on each side, which just fits the canvas width of
  // 150. The smaller line below shares the centre and spans 74 to 142.
  Lettering(c, "MEDIQUILL", 108, 30, 11, 3.4, 2.2, kNavy);
  Lettering(c, "DIAGNOSTICS", 108, 49, 7, 2.6, 1.5, Col(70, 96, 140));
  return c.Flatten();
}

// The badge alone, drawn for 32 x 32 and scaled to size.
Canvas AppIcon(int size) {
  Canvas c(size, size);
  // Every measure is multiplied by s, the pen too, so the proportions hold at each size.
  double s = size / 32.0;
  Badge(c, 16 * s, 16 * s, 14.5 * s, 2.2 * s, 0.95);
  return c;
}

ui::Image DrawAppIcon() { return AppIcon(32).Flatten(); }

ui::Image DrawUsb() {
  Canvas c(32, 32);
  // The plug goes first because the body, which ends at x = 21.5, must cover its left 2 pixels.
  // Borders here are a dark shape with a slightly smaller one on top.
  c.Fill(Rect(19.5, 10.5, 11, 11), Solid(kMetalLine));
  c.Fill(Rect(20.5, 11.5, 9, 9), Vertical(11, Col(232, 234, 238), 21, Col(176, 180, 190)));
  c.Fill(Rect(22.5, 13.5, 2.2, 2.2), Solid(kInk));
  c.Fill(Rect(26, 13.5, 2.2, 2.2), Solid(kInk));
  c.Fill(RoundRect(1.5, 7.5, 20, 17, 4.5), Solid(kNavy));
  c.Fill(RoundRect(2.7, 8.7, 17.6, 14.6, 3.4), Vertical(8, Col(86, 146, 224), 24, Col(30, 78, 160)));
  c.Fill(RoundRect(7.5, 12, 10, 8, 1.5), Solid(Col(236, 240, 248)));
  c.Fill(Rect(9.5, 14.3, 6, 1.1), Solid(Col(150, 160, 180)));
  c.Fill(Rect(9.5, 16.8, 4.5, 1.1), Solid(Col(150, 160, 180)));
  c.Fill(Circle(4.8, 16, 1.3), Solid(Col(120, 230, 120)));
  return c.Flatten();
}

ui::Image DrawCd() {
  Canvas c(32, 32);
  // Cut out of each layer below, so the middle stays unpainted and Flatten leaves it transparent.
  Area hole = Circle(16, 16, 2.7);
  c.Fill(Minus(Circle(16, 16, 14.6), hole), Solid(Col(104, 108, 124)));
  // Silver with a faint rainbow that turns round the disc.
  c.Fill(Minus(Circle(16, 16, 13.6), hole), [](double x, double y) {
    double a = std::atan2(y - 16, x - 16);
    // The shifts of 2.1 and 4.2 radians are close to thirds of a turn, so red, green and blue peak
    // in different directions, each between 130 and 250.
    Rgba tint = Col(190 + 60 * std::cos(a), 190 + 60 * std::cos(a + 2.1), 190 + 60 * std::cos(a + 4.2));
    double d = std::hypot(x - 16, y - 16) / 13.6;
    // The tint grows with the distance from the centre, up to 45 percent at the rim, and the hub
    // stays silver.
    return Mix(Col(214, 218, 226), tint, 0.45 * d);
  });
  // Each ring is smaller than the one before and leaves a rim of it visible.
  c.Fill(Minus(Circle(16, 16, 6), hole), Solid(Col(140, 146, 160)));
  c.Fill(Minus(Circle(16, 16, 5), hole), Solid(Col(236, 240, 246)));
  c.Fill(Minus(Circle(16, 16, 3.6), hole), Solid(Col(150, 156, 170)));
  return c.Flatten();
}

ui::Image DrawDiskette() {
  Canvas c(32, 32);
  // The slanted edge from (26, 3) to (29, 6) is the cut corner at the upper right.
  std::vector<Pt> body = {{3, 3}, {26, 3}, {29, 6}, {29, 29}, {3, 29}};
  c.Outlined(body, Col(12, 18, 34), 2, Vertical(3, Col(62, 82, 124), 29, Col(30, 42, 70)));
  c.Fill(Rect(9.5, 3, 13, 10), Solid(kMetalLine));
  c.Fill(Rect(10.5, 3.6, 11, 8.4), Vertical(3, Col(230, 232, 236), 12, Col(176, 180, 190)));
  c.Fill(Rect(17, 5, 3, 5.5), Solid(Col(60, 66, 80)));
  c.Fill(RoundRect(6.5, 16, 19, 11.5, 1), Solid(Col(240, 240, 234)));
  c.Fill(Rect(8.5, 19, 15, 1.1), Solid(Col(170, 176, 190)));
  c.Fill(Rect(8.5, 22.5, 11, 1.1), Solid(Col(170, 176, 190)));
  return c.Flatten();
}

ui::Image DrawFinished() {
  Canvas c(32, 32);
  c.Fill(Circle(16, 16, 14.2), Solid(kGreenLine));
  c.Fill(Circle(16, 16, 13), Vertical(3, Col(120, 212, 118), 29, Col(36, 146, 58)));
  // The light circle begins above the canvas, at y = -2, and is clipped to the inner disc so that
  // the dark green rim keeps its colour.
  c.Fill(Within(Circle(16, 9, 11), Circle(16, 16, 13)), Solid(Col(255, 255, 255, 0.18)));
  c.Fill(Polyline({{9, 16.5}, {14, 21.5}, {23, 10.5}}, 3.8), Solid(kWhite));
  return c.Flatten();
}

// A hard drive, its top at y.
void Drive(Canvas& c, double y) {
  // Takes up 13 rows from y, in a picture 32 wide. DrawDrive passes 9.5 to centre it; DrawUpdate
  // passes 16.5 to make room for the arrow.
  c.Fill(RoundRect(2.5, y, 27, 13, 2.8), Solid(kMetalLine));
  c.Fill(RoundRect(3.5, y + 1, 25, 11, 2), Vertical(y, Col(232, 234, 240), y + 13, Col(164, 170, 182)));
  c.Fill(Rect(6, y + 7, 13, 1.6), Solid(Col(96, 102, 116)));
  c.Fill(Circle(24.5, y + 7.8, 1.6), Solid(Col(70, 200, 80)));
}

ui::Image DrawDrive() {
  Canvas c(32, 32);
  Drive(c, 9.5);
  return c.Flatten();
}

ui::Image DrawUpdate() {
  Canvas c(32, 32);
  Drive(c, 16.5);
  // The point is at y = 15 and the outline adds 1, so the arrow ends at 16, half a pixel above the
  // drive.
  std::vector<Pt> arrow = {{13, 1.5}, {19, 1.5}, {19, 7.5}, {23.5, 7.5}, {16, 15}, {8.5, 7.5}, {13, 7.5}};
  c.Outlined(arrow, kGreenLine, 2, Vertical(1, Col(120, 212, 118), 15, Col(40, 150, 60)));
  return c.Flatten();
}

ui::Image DrawImageFile() {
  Canvas c(32, 32);
  std::vector<Pt> page = {{5.5, 1.5}, {19.5, 1.5}, {26.5, 8.5}, {26.5, 30.5}, {5.5, 30.5}};
  c.Outlined(page, Col(92, 98, 114), 2, Solid(Col(252, 252, 254)));
  // The folded corner, drawn over the page's slanted edge.
  c.Outlined({{19.5, 1.5}, {19.5, 8.5}, {26.5, 8.5}}, Col(92, 98, 114), 1.6, Solid(Col(214, 218, 228)));
  c.Fill(Rect(8.5, 5.5, 8, 1.1), Solid(Col(170, 176, 190)));
  c.Fill(Rect(8.5, 8.5, 6, 1.1), Solid(Col(170, 176, 190)));
  // Here the page shows through the hole: Minus only leaves the spot unpainted and does not erase
  // what lies beneath.
  Area hole = Circle(16, 20.5, 1.6);
  c.Fill(Minus(Circle(16, 20.5, 7.2), hole), Solid(kNavy));
  c.Fill(Minus(Circle(16, 20.5, 6.2), hole), Vertical(14, Col(92, 150, 226), 27, Col(32, 82, 166)));
  c.Fill(Minus(Circle(16, 20.5, 2.8), hole), Solid(Col(220, 230, 246)));
  return c.Flatten();
}

}  // namespace

// Draws each picture when called; the USB, CD and diskette drawings are made twice, once as a
// bitmap and once as an icon. RunApplication calls this before it creates the main dialog.
void RegisterArtwork() {
  ui::RegisterBitmap(res::kLogoBitmap, DrawLogo());
  ui::RegisterBitmap(res::kCdBitmap, DrawCd());
  ui::RegisterBitmap(res::kDisketteBitmap, DrawDiskette());
  ui::RegisterBitmap(res::kFinishedBitmap, DrawFinished());
  ui::RegisterBitmap(res::kUsbBitmap, DrawUsb());
  ui::RegisterBitmap(res::kUpdateBitmap, DrawUpdate());
  ui::RegisterBitmap(res::kImageBitmap, DrawImageFile());
  ui::RegisterIcon(res::kAppIcon, DrawAppIcon());
  ui::RegisterIcon(res::kUsbIcon, DrawUsb());
  ui::RegisterIcon(res::kDisketteIcon, DrawDiskette());
  ui::RegisterIcon(res::kCdIcon, DrawCd());
  ui::RegisterIcon(res::kDriveIcon, DrawDrive());
}

// Returns size * size * 4 bytes, row by row from the top, so 4096 for size 32. Unlike the
// registered icon, the edges keep their partial alpha and are not mixed with the matte grey.
std::vector<uint8_t> DrawAppIconRgba(int size) { return AppIcon(size).RgbaBytes(); }

}  // namespace app
