// The wx backend: real windows on wxWidgets 3.2 (GTK). Dialogs are built from
// their templates with dialog units converted by the dialog's font, native
// controls for the standard classes and painted controls (through WxSurface)
// for the owner-drawn ones. Only compiled when wxWidgets is present.
#pragma once

#include "ui/dialog.h"
#include "ui/layer.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class wxDialog;
class wxTimer;

namespace ui {

// Runs application on the wx backend, as a dialog-based program: wxEntry with
// an application object whose OnRun installs the backend and calls
// application. Returns application's exit code (255 when GTK cannot start).
int RunWxProgram(int argc, char** argv, std::function<int()> application);

class WxBackend : public Backend {
 public:
  WxBackend();
  ~WxBackend() override;

  bool IsUiThread() const override;
  void Post(std::function<void()> task) override;
  std::unique_ptr<View> CreateView(Dialog& dialog) override;
  int ShowMessageBox(const BoxRequest& request) override;
  std::optional<std::string> ShowSaveFileDialog(const SaveFileRequest& request) override;
  void SetBusyCursor(bool busy) override;
  void SetTimer(WindowHandle window, unsigned id, unsigned ms) override;
  void KillTimer(WindowHandle window, unsigned id) override;

  // Clicks a control the way the window system reports a click: the native
  // control gets its own click event (or an owner-drawn one its mouse press
  // and release), so the whole wx path runs. False when the control is not
  // there. UI thread.
  bool SimulateClick(Dialog& dialog, ControlId id);

  // Sends the query-end-session event as the session manager does before a
  // log-off; true when the program let the session end, false when it vetoed.
  // UI thread.
  bool SimulateQueryEndSession();

  // Saves what the dialog's window shows (client area) as a PNG file, after
  // letting pending paints happen. False when it cannot. UI thread.
  bool SaveScreenshot(Dialog& dialog, const std::string& pngPath);

  // The newest message box that is up: saved as a PNG file (unless the path
  // is empty) and closed with its default button. False when no box is up.
  // UI thread; for tools that must not wait for a person.
  bool CloseMessageBox(const std::string& pngPath);

 private:
  std::shared_ptr<bool> alive_;  // posted tasks run only while the backend lives
  std::vector<wxDialog*> boxes_;  // the message boxes that are up, newest last
  std::map<std::pair<WindowHandle, unsigned>, std::unique_ptr<wxTimer>> timers_;
};

}  // namespace ui
