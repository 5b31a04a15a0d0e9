// A person's hands and eyes on an X server, for the tests that click the real
// wx windows: xdotool moves the pointer, clicks and types, xwininfo and
// xdotool read back which top-level windows are mapped, where, and in which
// order.
#pragma once

#include "support/tools.h"
#include "test_util.h"
#include "ui/templates.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vxmp_test {

// Starts the X server of a test that clicks the windows of backend; returns
// why the test cannot run here (no such backend, no Xvfb, no xdotool,
// xwininfo or ImageMagick's import), else "".
inline std::string StartXSession(std::unique_ptr<VirtualDisplay>& display, const std::string& backend = "wx") {
  std::string why = StartDisplay(display, backend);
  for (const char* tool : {"xdotool", "xwininfo", "import"}) {
    if (why.empty() && fixture::RunTool({"sh", "-c", std::string("command -v ") + tool}).exitCode != 0) {
      why = std::string(tool) + " is not installed (scripts/setup.sh installs it)";
    }
  }
  return why;
}

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct Window {
  std::string id;
  std::string name;
  Box box;
};

// xdotool and xwininfo against one display; windows by their X ids in decimal.
class XSession {
 public:
  explicit XSession(std::string display) : env_{"DISPLAY=" + display} {}

  // The top-level windows that are mapped, with their names and places,
  // topmost first (xwininfo lists the stacking order from the top; xdotool
  // knows which are mapped).
  std::vector<Window> Visible() const {
    std::set<unsigned long> mapped;
    std::istringstream ids(Run({"xdotool", "search", "--onlyvisible", "--name", "."}).output);
    // A window that goes while xdotool reads it adds an error line.
    for (std::string id; std::getline(ids, id);) {
      if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) mapped.insert(std::stoul(id));
    }
    std::vector<Window> windows;
    std::istringstream lines(Run({"xwininfo", "-root", "-children"}).output);
    for (std::string line; std::getline(lines, line);) {
      // '     0x2000f8 "Caption": ("vxmp" "Vxmp")  641x614+479+193  +479+193'
      size_t hex = line.find("0x"), open = line.find('"'), close = line.find("\": (");
      if (hex == std::string::npos || open == std::string::npos || close == std::string::npos) continue;
      Window w;
      w.id = std::to_string(std::stoul(line.substr(hex), nullptr, 16));
      w.name = line.substr(open + 1, close - open - 1);
      if (mapped.count(std::stoul(w.id)) == 0) continue;
      size_t geometry = line.find(")  ", close);
      if (geometry == std::string::npos ||
          std::sscanf(line.c_str() + geometry + 3, "%dx%d+%d+%d", &w.box.w, &w.box.h, &w.box.x, &w.box.y) != 4) {
        continue;
      }
      windows.push_back(w);
    }
    return windows;
  }
  // What is mapped, topmost first, for a failure's message.
  std::string Listing() const {
    std::string text;
    for (const Window& w : Visible()) {
      text += "\"" + w.name + "\" " + std::to_string(w.box.w) + "x" + std::to_string(w.box.h) + "+" +
              std::to_string(w.box.x) + "+" + std::to_string(w.box.y) + "; ";
    }
    return text;
  }
  static const Window* Named(const std::vector<Window>& windows, const std::string& name) {
    for (const Window& w : windows) {
      if (w.name == name) return &w;
    }
    return nullptr;
  }
  // Polls until a window of that name is mapped (as often as the X server
  // can be asked: a click follows at once).
  std::optional<Window> WaitFor(const std::string& name, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<Window> windows = Visible();
      if (const Window* w = Named(windows, name)) return *w;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  // The point of control `id` of a window showing template `templateId`,
  // scaled from dialog units by the window's size, that no other window
  // covers (the progress dialog sits in the middle of the screen).
  std::optional<std::pair<int, int>> PointOf(const Window& window, int templateId, ui::ControlId id) const {
    const ui::DialogTemplate* t = ui::FindTemplate(templateId);
    const ui::Rect r = t->Find(id)->rect;
    std::vector<Window> above = Visible();
    auto self = std::find_if(above.begin(), above.end(), [&](const Window& w) { return w.id == window.id; });
    if (self == above.end()) return std::nullopt;
    above.erase(self, above.end());
    int y = window.box.y + (r.y + r.h / 2) * window.box.h / t->rect.h;
    for (int u = r.x + 2; u < r.Right() - 2; u += 2) {
      int x = window.box.x + u * window.box.w / t->rect.w;
      bool covered = false;
      for (const Window& o : above) covered = covered || o.box.Contains(x, y);
      if (!covered) return std::make_pair(x, y);
    }
    return std::nullopt;
  }
  // A click of button 1 (left) or 3 (right, the context menu).
  bool Click(std::pair<int, int> at, int button = 1) const {
    // The X server takes the move and the click in this order.
    return Run({"xdotool", "mousemove", std::to_string(at.first), std::to_string(at.second), "click",
                std::to_string(button)})
               .exitCode == 0;
  }
  // The keyboard: the window gets the focus, then the key.
  bool Key(const Window& window, const std::string& key) const {
    return Run({"xdotool", "windowfocus", "--sync", window.id, "key", key}).exitCode == 0;
  }
  // Text typed into the window's focused control.
  bool Type(const Window& window, const std::string& text) const {
    return Run({"xdotool", "windowfocus", "--sync", window.id, "type", "--delay", "1", text}).exitCode == 0;
  }
  // A picture of the window as png, taken once three takes in a row agree
  // (its painting is done); false when they never do.
  bool Picture(const Window& window, const fs::path& png) const {
    std::string last;
    int same = 0;
    for (int take = 0; take < 40; ++take) {
      fixture::ToolResult shot = Run({"import", "-window", window.id, "-define", "png:exclude-chunks=date,time", "png:-"});
      if (shot.exitCode != 0) return false;
      same = shot.output == last ? same + 1 : 0;
      if (same == 2) {
        std::ofstream(png, std::ios::binary) << shot.output;
        return true;
      }
      last = shot.output;
    }
    return false;
  }

 private:
  fixture::ToolResult Run(const std::vector<std::string>& argv) const { return fixture::RunTool(argv, env_); }
  std::vector<std::string> env_;
};

}  // namespace vxmp_test
