// The wx backend: real windows on wxWidgets 3.2 (GTK). Dialogs are built from
// their templates with dialog units converted by the dialog's font, native
// controls for the standard classes and painted controls (through WxSurface)
// for the owner-drawn ones. A modal dialog keeps its owner disabled, and
// its loop running while it is hidden, as the Windows dialog manager does.
// Only compiled when wxWidgets is present. Its parts: the backend and its
// program (wx_backend.cpp), the windows and their controls (wx_window.cpp),
// painting (wx_paint.cpp), message boxes and the save-file dialog
// (wx_boxes.cpp), the person's actions (wx_person.cpp) and screenshots
// (wx_screenshots.cpp).
#pragma once

#include "ui/dialog.h"
#include "ui/driver.h"
#include "ui/layer.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class wxDialog;
class wxEventFilter;
class wxTimer;

namespace ui {

class WxBackend;

// Runs application on the wx backend, as a dialog-based program: wxEntry with
// an application object whose OnRun installs the backend and calls
// application with it. Returns application's exit code; nothing, with wx's
// reason in why, when no display could be opened (application did not run,
// nothing was shown).
std::optional<int> RunWxProgram(int argc, char** argv, std::function<int(WxBackend&)> application,
                                std::string* why);

// As a Driver (script mode on a display), the actions go through the real
// widgets: wx events on the native controls, mouse presses and releases on
// the painted ones, key events on the dialog window; the context menu, which
// only a pointer can open, hands its command over as a choice from it would.
class WxBackend : public Backend, public Driver {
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
  void DialogOpened(const Dialog& dialog) override;
  void DialogClosed(const Dialog& dialog) override;

  // ---- the person's actions through the widgets ----
  void DeliverClick(Dialog& dialog, ControlId id) override;
  void DeliverKey(Dialog& dialog, bool enter) override;
  void DeliverMenu(Dialog& dialog, unsigned command) override;
  void DeliverChoice(Dialog& dialog, ControlId id, int index) override;
  void DeliverText(Dialog& dialog, ControlId id, const std::string& text) override;

  // Script mode (Driver::SetScripted): every dialog and box shown is
  // journaled, each message box, once up, gets the next queued answer or its
  // default button pressed, and a save-file dialog gets the next queued path
  // or is cancelled, as on the headless backend.

  // ---- for the backend's own windows ----

  // A dialog came to the front (BringToFront).
  void BroughtToFront(const Dialog& dialog) { CameToFront(dialog); }
  // Runs loop, the modal loop of dialog. Posted tasks wait while the newest
  // running loop's dialog has ended, so that, as on Windows, nothing more
  // happens in a loop once its dialog ends; wx would go on with every call
  // pending there.
  int RunModalLoop(const Dialog& dialog, const std::function<int()>& loop);

  // Clicks a control the way the window system reports a click: the native
  // control gets its own click event (or an owner-drawn one its mouse press
  // and release), so the whole wx path runs. False when the control is not
  // there. UI thread.
  bool SimulateClick(Dialog& dialog, ControlId id);

  // Sends the query-end-session event as the session manager does before a
  // log-off; true when the program let the session end, false when it vetoed.
  // UI thread.
  bool SimulateQueryEndSession();

  // Screenshots: the client area, copied from the display.
  bool SaveScreenshot(Dialog& dialog, const std::string& pngPath) override;
  bool CloseMessageBox(const std::string& pngPath) override;

 private:
  void RunPosted();

  std::shared_ptr<bool> alive_;  // posted tasks run only while the backend lives
  std::unique_ptr<wxEventFilter> disabledInput_;
  std::vector<wxDialog*> boxes_;  // the message boxes that are up, newest last
  std::map<std::pair<WindowHandle, unsigned>, std::unique_ptr<wxTimer>> timers_;
  std::mutex postedMutex_;
  std::deque<std::function<void()>> posted_;  // one wx call pending per task
  std::vector<const Dialog*> modal_;          // the running modal loops, newest last
  size_t deferred_ = 0;                       // calls that found the newest loop's dialog ended
};

}  // namespace ui
