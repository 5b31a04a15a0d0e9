// Plain types and Win32-valued constants of the dialog layer. The numbers are
// those of the Windows headers, so code and tests read like the dialogs they
// model (IDOK, MB_YESNO, WM_DEVICECHANGE).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

using ControlId = int;
// A dialog window; handles are never reused, so a message posted to a closed
// dialog is dropped rather than delivered to a newer one.
using WindowHandle = uint32_t;
constexpr WindowHandle kNoWindow = 0;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  int Right() const { return x + w; }
  int Bottom() const { return y + h; }
  bool operator==(const Rect&) const = default;
};

struct Size {
  int w = 0, h = 0;
};

// COLORREF layout: 0x00BBGGRR.
using Colour = uint32_t;
constexpr Colour Rgb(unsigned r, unsigned g, unsigned b) { return (b << 16) | (g << 8) | r; }
constexpr unsigned Red(Colour c) { return c & 0xFF; }
constexpr unsigned Green(Colour c) { return (c >> 8) & 0xFF; }
constexpr unsigned Blue(Colour c) { return (c >> 16) & 0xFF; }
constexpr Colour kMagenta = 0xFF00FF;  // transparent colour of the program's bitmaps

// An RGB picture: bitmap resources and the headless backend's canvas.
struct Image {
  int width = 0, height = 0;
  std::vector<Colour> pixels;  // row by row, width * height entries

  Image() = default;
  Image(int w, int h, Colour fill) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
  Colour At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  void Set(int x, int y, Colour c) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[size_t(y) * size_t(width) + size_t(x)] = c;
  }
};

// Dialog results and control ids of the standard buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Message box flags: buttons, icon, default button.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONSTOP = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;

// Save-file dialog flags (OPENFILENAME's Flags).
constexpr unsigned OFN_OVERWRITEPROMPT = 0x2;
constexpr unsigned OFN_NOCHANGEDIR = 0x8;
constexpr unsigned OFN_NOREADONLYRETURN = 0x8000;
constexpr unsigned OFN_EXPLORER = 0x80000;

// Window messages the layer delivers to message handlers.
constexpr unsigned WM_PAINT = 0x000F;  // the window is being painted
constexpr unsigned WM_QUERYENDSESSION = 0x0011;  // result 0 = the session must not end
constexpr unsigned WM_TIMER = 0x0113;
constexpr unsigned WM_SYSCOMMAND = 0x0112;
constexpr unsigned WM_DEVICECHANGE = 0x0219;
constexpr unsigned WM_USER = 0x0400;
constexpr unsigned SC_CLOSE = 0xF060;
constexpr uintptr_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uintptr_t DBT_DEVICEREMOVECOMPLETE = 0x8004;

// Control notifications that command handlers are registered for.
enum class Notify { Clicked, SelChange, EditChange };

enum class Cursor { Arrow, Hand };

// One entry of the system menu (a context menu on GTK).
struct MenuEntry {
  std::string text;   // empty = separator
  unsigned command;
};

}  // namespace ui
