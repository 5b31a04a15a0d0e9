// The backends a build has: each lives in a folder of ui/ of its own
// (ui/headless, ui/wx, ...) with a backend.cmake that adds it to the build
// when the system can build it (vxmp/CMakeLists.txt), and defines
// ui::<folder>::kBackend. The build lists them (backends.cpp, generated);
// nothing else names a backend.
//
// What a backend implements: Backend and a View per dialog (layer.h) on its
// window system, Driver (driver.h) as the person of script mode, with the
// person's actions through its real widgets where it has them (Backend's
// Deliver*), and its entry below. Journaling, the answer queues, the script
// player and the flows are shared.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ui {

class Driver;

struct BackendEntry {
  std::string_view name;  // $VXMP_BACKEND's value, and the folder's name
  bool windows;           // shows real windows: what the program runs on without a script
  // Runs program with this backend made and installed (SetBackend) on the
  // calling thread, which becomes its UI thread, and removed afterwards.
  // program gets the backend as the person. With echo (script mode) every
  // dialog and box is journaled and echoed there, and boxes take the
  // queued answers. Returns program's exit code; nothing, with why set, when
  // the backend cannot run here (no display, say), program not run.
  std::optional<int> (*run)(int argc, char** argv, std::FILE* echo, const std::function<int(Driver&)>& program,
                            std::string& why);
};

// This build's backends, headless first, then in folder-name order.
std::span<const BackendEntry* const> Backends();
// The backend of that name, or nullptr.
const BackendEntry* FindBackend(std::string_view name);
// The first backend with windows, or nullptr when the build has none.
const BackendEntry* WindowedBackend();
// The names, as a person reads them: "headless or wx", "headless, win32 or wx".
std::string BackendNames();

}  // namespace ui
