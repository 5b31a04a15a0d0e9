// Painting: texts between the package's 8 bits and UTF-16, the layer's
// surface on GDI, bitmaps and icons of the program's pictures, and the
// owner-drawn controls on WM_DRAWITEM (the widgets, the animation, icons).
#include "ui/win32/win32_internal.h"

#include "platform/wide_text.h"

#include <cstdlib>

namespace ui::win32 {

// Turns the layer's texts, fonts, colours and pictures into GDI objects and paints the owner-drawn
// controls with them. Win32View::Draw makes an off-screen bitmap, wraps its device context in a
// GdiSurface, lets a painter, a picture or a text layout draw through it, and copies the result to
// the control. The surface keeps the current font selected in the context, so SetFont comes before
// the MeasureText and DrawText calls it is meant for. A surface has to go before its context does,
// since its destructor still uses it.
std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  // With no output buffer this only measures. MB_ERR_INVALID_CHARS makes it return 0 for malformed
  // UTF-8, which selects the Latin-1 path: a lone byte 0xE9 becomes U+00E9.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
  if (n > 0) return platform::WideText(text);
  std::wstring latin1;
  for (unsigned char c : text) latin1 += static_cast<wchar_t>(c);
  return latin1;
}

std::string Narrow(const std::wstring& text) { return platform::Utf8Text(text); }

std::wstring WindowText(HWND window) {
  // One more than the length, because GetWindowTextW counts the terminating NUL in its buffer
  // size. The second resize cuts the string to what was really copied, without the NUL.
  std::wstring text(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
  return text;
}

HFONT MakeFont(const Font& font, HDC dc) {
  int height = font.height;
  // pointSize10 is in tenths of a point, so an inch is 720 of them. The minus sign asks for
  // character height, not cell height: 80 at 96 dpi gives -11.
  if (font.pointSize10 != 0) height = -MulDiv(font.pointSize10, GetDeviceCaps(dc, LOGPIXELSY), 720);
  // A system without the Courier faces (wine) still gives a fixed-pitch one.
  bool fixed = font.face.rfind("Courier", 0) == 0;
  return CreateFontW(height, 0, 0, 0, font.weight, font.italic, font.underline, font.strikeout, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, font.antialiased ? ANTIALIASED_QUALITY : DEFAULT_QUALITY,
                     fixed ? FIXED_PITCH | FF_MODERN : DEFAULT_PITCH | FF_DONTCARE, Wide(font.face).c_str());
}

HBITMAP MakeBitmap(const Image& image, HDC dc) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  auto* pixels = static_cast<uint32_t*>(bits);
  // Rows of 32-bit pixels have no padding, so one index serves both sides. image.pixels must not
  // hold more than width times height entries, the size of the section.
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    Colour c = image.pixels[i];
    // Alpha 0 makes magenta transparent in icons; its RGB stays, because DrawImage's blit matches
    // on colour. Red and blue swap places: pure red, 0x0000FF as a COLORREF, is stored as
    // 0xFFFF0000.
    uint32_t alpha = c == kMagenta ? 0 : 0xFF000000u;
    pixels[i] = alpha | (Red(c) << 16) | (Green(c) << 8) | Blue(c);
  }
  return bitmap;
}

HICON MakeIcon(const Image& image) {
  if (image.width <= 0 || image.height <= 0) return nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = MakeBitmap(image, screen);
  ReleaseDC(nullptr, screen);
  // Mask rows are padded to 16 bits: 17 pixels take 4 bytes. The mask is all zero, so the
  // transparency comes from the colour bitmap's alpha alone.
  std::vector<BYTE> maskBits(size_t((image.width + 15) / 16 * 2) * size_t(image.height), 0);
  HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, maskBits.data());
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = colour != nullptr && mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded; the
  // caller owns the icon.
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

// ---- GdiSurface ----

GdiSurface::GdiSurface(HDC dc, HFONT base) : dc_(dc), base_(base), original_(SelectObject(dc, base)) {
  SetBkMode(dc_, TRANSPARENT);
  TEXTMETRICW metrics{};
  // Measured while base is selected. If it fails, baseHeight_ stays 0 and SetFont's minimum height
  // never applies.
  if (GetTextMetricsW(dc_, &metrics)) baseHeight_ = int(metrics.tmHeight);
}

GdiSurface::~GdiSurface() {
  SelectClipRgn(dc_, nullptr);
  // The original font goes back first, since a font must not be deleted while a device context has
  // it selected.
  SelectObject(dc_, original_);
  if (made_ != nullptr) DeleteObject(made_);
}

Colour GdiSurface::System(SysColour which) const {
  int index = COLOR_BTNFACE;
  switch (which) {
    case SysColour::ButtonFace: break;
    case SysColour::ButtonText: index = COLOR_BTNTEXT; break;
    case SysColour::Highlight: index = COLOR_BTNHIGHLIGHT; break;
    case SysColour::Light: index = COLOR_3DLIGHT; break;
    case SysColour::Shadow: index = COLOR_BTNSHADOW; break;
    case SysColour::DarkShadow: index = COLOR_3DDKSHADOW; break;
    case SysColour::GrayText: index = COLOR_GRAYTEXT; break;
  }
  return GetSysColor(index);  // a COLORREF, as Colour
}

void GdiSurface::FillRect(const Rect& r, Colour c) {
  if (r.w <= 0 || r.h <= 0) return;
  RECT box{r.x, r.y, r.Right(), r.Bottom()};
  // The stock DC brush takes its colour from the context, so a fill creates no brush that would
  // need freeing.
  SetDCBrushColor(dc_, c);
  ::FillRect(dc_, &box, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

bool GdiSurface::GradientFillV(const Rect& r, Colour top, Colour bottom) {
  if (r.w <= 0 || r.h <= 0) return true;
  auto vertex = [](int x, int y, Colour c) {
    // TRIVERTEX channels are 16 bits wide, so an 8-bit value moves to the high byte: 0x80 becomes
    // 0x8000.
    return TRIVERTEX{x, y, COLOR16(Red(c) << 8), COLOR16(Green(c) << 8), COLOR16(Blue(c) << 8), 0};
  };
  TRIVERTEX corners[2] = {vertex(r.x, r.y, top), vertex(r.Right(), r.Bottom(), bottom)};
  GRADIENT_RECT whole{0, 1};
  return GdiGradientFill(dc_, corners, 2, &whole, 1, GRADIENT_FILL_RECT_V) != FALSE;
}

void GdiSurface::DrawImage(const Image& image, int x, int y, Colour transparent) {
  if (image.width <= 0 || image.height <= 0) return;
  HBITMAP bitmap = MakeBitmap(image, dc_);
  if (bitmap == nullptr) return;
  HDC memory = CreateCompatibleDC(dc_);
  HGDIOBJ old = SelectObject(memory, bitmap);
  GdiTransparentBlt(dc_, x, y, image.width, image.height, memory, 0, 0, image.width, image.height, transparent);
  // The bitmap has to leave the memory context before it can be deleted.
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

bool GdiSurface::SetFont(const Font& font) {
  // No size at all means the control's own font. A font made earlier stays in made_ until the next
  // one replaces it or the surface ends.
  if (font.height == 0 && font.pointSize10 == 0) {
    SelectObject(dc_, base_);
    return true;
  }
  // "MS Sans Serif" is a raster font on Windows, whose smallest size is that of
  // the dialog font: smaller heights come out at that size there, and must
  // where a scalable face stands in for it (wine).
  Font sized = font;
  // With a base cell height of 13, a request for -8 becomes 13; being positive, that is a cell
  // height.
  if (font.face == "MS Sans Serif" && font.pointSize10 == 0 && std::abs(font.height) < baseHeight_) {
    sized.height = baseHeight_;
  }
  HFONT made = MakeFont(sized, dc_);
  if (made == nullptr) return false;
  // Select the new font before deleting the old, which is still in the context until then. When
  // MakeFont fails, the previous font stays selected.
  SelectObject(dc_, made);
  if (made_ != nullptr) DeleteObject(made_);
  made_ = made;
  return true;
}

Size GdiSurface::MeasureText(std::string_view text) {
  // Empty text is measured as a space, so that it still has the font's line height; its width is
  // returned as 0.
  std::wstring wide = text.empty() ? L" " : Wide(text);
  SIZE size{};
  GetTextExtentPoint32W(dc_, wide.c_str(), int(wide.size()), &size);
  return {text.empty() ? 0 : int(size.cx), int(size.cy)};
}

void GdiSurface::DrawText(std::string_view text, int x, int y, Colour c) {
  std::wstring wide = Wide(text);
  SetTextColor(dc_, c);
  TextOutW(dc_, x, y, wide.c_str(), int(wide.size()));
}

void GdiSurface::Clip(const Rect& r) {
  // Each call replaces the previous clip instead of narrowing it, and an empty rectangle removes
  // clipping altogether.
  SelectClipRgn(dc_, nullptr);
  if (r.w > 0 && r.h > 0) IntersectClipRect(dc_, r.x, r.y, r.Right(), r.Bottom());
}

// ---- WM_DRAWITEM ----

// Painted into a bitmap first and copied whole, so that an animation's frames
// and a widget's hover changes do not flicker.
void Win32View::Draw(const DRAWITEMSTRUCT& item) {
  std::optional<size_t> index = IndexOf(item.hwndItem);
  if (!index) return;
  const ControlState& s = dialog_.Controls()[*index];
  int w = item.rcItem.right - item.rcItem.left, h = item.rcItem.bottom - item.rcItem.top;
  if (w <= 0 || h <= 0) return;
  HDC memory = CreateCompatibleDC(item.hDC);
  HBITMAP canvas = CreateCompatibleBitmap(item.hDC, w, h);
  HGDIOBJ old = SelectObject(memory, canvas);
  {
    auto font = reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0));
    // WM_GETFONT gives null for a control using the system font. The surface lives in this inner
    // block so that its destructor runs before the memory context is deleted below.
    GdiSurface surface(memory, font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    Rect client{0, 0, w, h};
    surface.FillRect(client, surface.System(SysColour::ButtonFace));
    if (s.painter != nullptr) {
      // Pressed either by the dialog's own state or by what the system reports for the button.
      bool selected = s.pressed || (item.itemState & ODS_SELECTED) != 0;
      DrawContext context{client, s.text, selected, !s.enabled, dialog_.FocusedControl() == s.tmpl->id};
      s.painter->Paint(surface, context);
    } else if (s.tmpl->cls == ControlClass::Animation) {
      const std::vector<Image>* frames = FindAnimation(s.animation);
      if (frames != nullptr && !frames->empty()) {
        // The modulo keeps the index valid whatever the counter holds: 7 with three frames shows
        // frame 1.
        const Image& frame = (*frames)[frames_[*index] % frames->size()];
        // A frame larger than the control gets a negative offset and is cropped on both sides.
        surface.DrawImage(frame, (w - frame.width) / 2, (h - frame.height) / 2, kMagenta);
      }
    } else if (s.tmpl->cls == ControlClass::Icon) {
      if (const Image* icon = FindIcon(s.icon)) surface.DrawImage(*icon, 0, 0, kMagenta);
    } else {  // an owner-drawn control nobody attached a widget to
      TextLayout layout;
      layout.align = Align::Centre;
      layout.vCentre = true;
      layout.wordBreak = true;
      DrawTextBox(surface, s.text, client, surface.System(SysColour::ButtonText), layout);
    }
  }
  BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, w, h, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteObject(canvas);
  DeleteDC(memory);
}

}  // namespace ui::win32
