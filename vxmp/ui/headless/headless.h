// The headless backend: no windows, fully deterministic. The thread that
// constructs it is the UI thread; modal dialogs run their loop on it. A test
// (or the script player) acts as the person at the keyboard from another
// thread: it waits for what it needs to see, then presses, chooses, types.
// Message boxes are answered at once, on the UI thread, with the next queued
// answer or else their default button; everything shown is journaled (it is
// scripted from the start). A dialog gets WM_PAINT when it is shown and when
// a modal dialog it owned closes (the part it covered is painted again).
#pragma once

#include "ui/dialog.h"
#include "ui/driver.h"
#include "ui/layer.h"
#include "ui/surface.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ui {

// The name the headless tests know the journal's events by.
using HeadlessEvent = ShownEvent;

class HeadlessBackend : public Backend, public Driver {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  // ---- Backend ----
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

  // ---- the UI thread ----

  // Runs posted tasks and timers until done() holds (checked after each) or
  // timeout passes; false on time-out. For tests whose own thread is the UI
  // thread. UI thread only.
  bool RunUntil(const std::function<bool()>& done, Millis timeout);

  // Paints an owner-drawn control of dialog into an image the size of the
  // control (dialog units at 6 x 13 pixels per 4 x 8 units). UI thread.
  ImageSurface Render(Dialog& dialog, ControlId id);
  // Whether Render's surfaces offer the system gradient fill (default yes).
  void SetSystemGradient(bool available) { systemGradient_ = available; }

  // Pixel rectangle of a control as this backend lays it out.
  static Rect PixelRect(const ControlTemplate& control);
  // The lines of an edit: its text wrapped as DrawTextBox wraps it, 6 pixels a
  // character, in its pixel width less 4 for the frame and, with a kVScroll
  // template style, 17 for the scroll bar.
  static int EditLineCount(const ControlState& edit);

  // ---- the person (any thread; on the UI thread they act at once) ----
  // The Driver's actions work on the dialogs' state (Backend's Deliver*).

  // Waits until condition, evaluated on the UI thread, holds.
  bool WaitFor(std::function<bool()> condition, Millis timeout);
  void MouseMove(ControlId id);           // move, then hover when tracked
  void MouseLeave(ControlId id);
  void DeviceChange(uintptr_t event);     // BroadcastDeviceChange

  std::vector<SaveFileRequest> SaveFileRequests() const;
  // Echo every event line to file as it happens (nullptr = off).
  void SetEcho(std::FILE* file) { SetScripted(file); }
  bool Busy() const { return busy_; }

 private:
  class HeadlessView;
  struct Timer {
    WindowHandle window;
    unsigned id;
    unsigned ms;
    std::chrono::steady_clock::time_point due;
  };

  // Runs one task or due timer, waiting until deadline; false when none came.
  bool RunOne(std::chrono::steady_clock::time_point deadline);
  void PostPaint(WindowHandle window);

  std::thread::id uiThread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<Timer> timers_;               // UI thread
  std::vector<SaveFileRequest> saveRequests_;
  bool busy_ = false;
  bool systemGradient_ = true;
};

}  // namespace ui
