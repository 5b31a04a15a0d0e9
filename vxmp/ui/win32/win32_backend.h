// The win32 backend: the program's own platform's windows. A dialog's
// template becomes an in-memory DLGTEMPLATEEX run by the dialog manager
// (CreateDialogIndirectParamW, with a modal loop of the dialog's own, as MFC
// runs one), the standard classes are the system's controls, the progress
// bar comctl32's, and the owner-drawn widgets paint on WM_DRAWITEM through the
// layer's surface on GDI. Message boxes are MessageBoxW, the save-file dialog
// GetSaveFileNameW. Built for Windows only. Its parts: the backend, its
// posted tasks, timers and program (win32_backend.cpp), the template in
// memory (win32_template.cpp), the windows and their controls
// (win32_window.cpp), painting (win32_paint.cpp), boxes and the save-file
// dialog (win32_boxes.cpp), the person's actions (win32_person.cpp).
#pragma once

#include "ui/dialog.h"
#include "ui/driver.h"
#include "ui/layer.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ui {

// As a Driver (script mode), the actions go through the real windows: the
// control's own notification from its window, keys posted to the focused
// control and taken by the dialog's loop as the dialog manager takes them,
// system-menu commands as WM_SYSCOMMAND; a message box, once up, gets its
// answer's button clicked, and the save-file dialog, once up, is closed.
class Win32Backend : public Backend, public Driver {
 public:
  Win32Backend();
  ~Win32Backend() override;

  bool IsUiThread() const override;
  void Post(std::function<void()> task) override;
  std::unique_ptr<View> CreateView(Dialog& dialog) override;
  int ShowMessageBox(const BoxRequest& request) override;
  std::optional<std::string> ShowSaveFileDialog(const SaveFileRequest& request) override;
  void SetBusyCursor(bool busy) override;
  void SetTimer(WindowHandle window, unsigned id, unsigned ms) override;
  void KillTimer(WindowHandle window, unsigned id) override;
  void DialogOpened(const Dialog& dialog) override { Opened(dialog); }
  void DialogClosed(const Dialog& dialog) override { Closed(dialog); }

  void DeliverClick(Dialog& dialog, ControlId id) override;
  void DeliverKey(Dialog& dialog, bool enter) override;
  void DeliverMenu(Dialog& dialog, unsigned command) override;
  void DeliverChoice(Dialog& dialog, ControlId id, int index) override;
  void DeliverText(Dialog& dialog, ControlId id, const std::string& text) override;

  // ---- for the backend's own windows ----
  void BroughtToFront(const Dialog& dialog) { CameToFront(dialog); }
  bool Busy() const { return busy_; }
  // Runs the next posted task (one per posted wake-up message).
  void RunPosted();
  // A message box is up (its HWND); scripted, it gets its answer's button
  // clicked, or, held (no answer yet), looks for its answer while it is up.
  void BoxUp(void* box, std::optional<int> answer);
  std::optional<int> HeldAnswerFor(unsigned flags) { return HeldAnswer(flags); }

  // Screenshots, taken by the X server's side of wine: "SHOT <file name> <X
  // window id>" is written to standard output, and the call waits, the
  // windows painting, until a helper has written the PNG there (see
  // tests/windows/screenshots.sh). False when the window is not an X window
  // of wine's or no file came within a minute.
  bool SaveScreenshot(Dialog& dialog, const std::string& pngPath) override;
  bool CloseMessageBox(const std::string& pngPath) override;

 private:
  std::thread::id uiThread_;
  void* postWindow_ = nullptr;  // a message-only window: posted tasks run in every loop
  std::mutex postedMutex_;
  std::deque<std::function<void()>> posted_;
  std::vector<void*> boxes_;  // where the boxes that are up keep their HWND (once seen), newest last
  bool busy_ = false;
};

}  // namespace ui
