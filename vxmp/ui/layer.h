// Services of the dialog layer that any code may call, and the interfaces a
// backend implements (View, Backend; each backend lives in a folder of ui/ of
// its own, see backends.h). Message boxes and PostMessage work from any
// thread; the rest belongs to the UI thread.
#pragma once

#include "ui/types.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class Dialog;

// A backend's window for one dialog. Indexes are those of Dialog::Controls();
// kDialogItself stands for the window (caption, menu, enabled state).
constexpr size_t kDialogItself = static_cast<size_t>(-1);

class View {
 public:
  virtual ~View() = default;
  virtual void Show(bool visible) = 0;
  // The dialog's state for this control (or the window) changed: show it.
  virtual void Refresh(size_t index) = 0;
  // An owner-drawn control must paint again.
  virtual void Repaint(size_t index) = 0;
  // Shows the window and runs its message loop until EndModal; returns the
  // result given to EndModal.
  virtual int RunModal() = 0;
  // Ends RunModal; before RunModal has started it only records the result.
  virtual void EndModal(int result) = 0;
  virtual void BringToFront() = 0;
  virtual void Focus(size_t index) = 0;
  // Hover tracking of an owner-drawn control (see Control::TrackMouseHover).
  virtual bool TrackHover(size_t index, unsigned hoverMs) = 0;
  // The lines an edit shows its text in (see Control::LineCount).
  virtual int LineCount(size_t index) = 0;
};

struct BoxRequest {
  WindowHandle owner = kNoWindow;
  std::string text;
  std::string caption;
  unsigned flags = 0;   // MB_* buttons, icon, default button
};

struct SaveFileRequest {
  WindowHandle owner = kNoWindow;
  std::string title;
  std::string filter;        // "Image Files (*.img)|*.img|All Files|*.*||"
  std::string initialDir;    // empty = the current directory
  std::string initialName;
  unsigned flags = 0;        // OFN_*
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool IsUiThread() const = 0;
  // Runs task on the UI thread, in the order posted (FIFO for all senders).
  // Any thread.
  virtual void Post(std::function<void()> task) = 0;
  // Builds the window of a dialog from its template; nullptr when it fails.
  virtual std::unique_ptr<View> CreateView(Dialog& dialog) = 0;
  // A modal box on the UI thread; returns the button (IDOK, IDYES, ...).
  virtual int ShowMessageBox(const BoxRequest& request) = 0;
  // The save-file dialog; the chosen full path, or nothing on cancel.
  virtual std::optional<std::string> ShowSaveFileDialog(const SaveFileRequest& request) = 0;
  virtual void SetBusyCursor(bool busy) = 0;
  // WM_TIMER(id) to window every ms milliseconds until KillTimer.
  virtual void SetTimer(WindowHandle window, unsigned id, unsigned ms) = 0;
  virtual void KillTimer(WindowHandle window, unsigned id) = 0;
  // A dialog was created and initialised / is about to go.
  virtual void DialogOpened(const Dialog& dialog) { (void)dialog; }
  virtual void DialogClosed(const Dialog& dialog) { (void)dialog; }
  // For tools that must not wait for a person (UI thread): what the dialog's
  // window shows, saved as a PNG file once its pending paints are done; the
  // newest message box that is up, saved (unless the path is empty) and
  // closed with its default button. False when this backend cannot, or no
  // such window is up.
  virtual bool SaveScreenshot(Dialog& dialog, const std::string& pngPath) {
    (void)dialog, (void)pngPath;
    return false;
  }
  virtual bool CloseMessageBox(const std::string& pngPath) {
    (void)pngPath;
    return false;
  }

  // A person's actions on a dialog (script mode and tests, driver.h), as this
  // window system delivers them. The defaults act on the dialog's state; a
  // backend with real widgets sends them through those, so that its whole
  // input path runs. UI thread.
  virtual void DeliverClick(Dialog& dialog, ControlId id);
  virtual void DeliverKey(Dialog& dialog, bool enter);  // Enter, else Escape
  virtual void DeliverMenu(Dialog& dialog, unsigned command);
  virtual void DeliverChoice(Dialog& dialog, ControlId id, int index);
  virtual void DeliverText(Dialog& dialog, ControlId id, const std::string& text);
};

// The backend in use (nullptr = none). Set once before other threads start,
// cleared after they have ended.
void SetBackend(Backend* backend);
Backend* CurrentBackend();

// RegisterWindowMessage: a message number in 0xC000 .. 0xFFFF for name, the
// same in every process of the program.
unsigned RegisterWindowMessage(std::string_view name);

// The main window, which owns the program's message boxes.
void SetMainWindow(WindowHandle window);
WindowHandle MainWindow();

// An open dialog by handle, or nullptr. UI thread.
Dialog* FindDialog(WindowHandle window);
// Open dialogs in the order they were created. UI thread.
std::vector<Dialog*> OpenDialogs();
// The dialog a person would act on: the newest visible one, else the newest.
Dialog* TopDialog();

// MessageBox: any thread. On the UI thread the box runs there; from another
// thread it is carried out on the UI thread and only the caller waits. Without
// a backend the box is written to standard error as "BOX [caption] text" and
// gets its default button. A worker still waiting when the main window closes,
// or whose task is asked to stop (task.h), gets the box's escape answer (see
// EscapeButton).
int MessageBox(WindowHandle owner, std::string text, std::string caption, unsigned flags);

// Waits until exactly count message boxes asked from worker threads wait for
// their answer; false when that did not come within timeout. Any thread.
bool WaitForWorkerBoxes(size_t count, std::chrono::milliseconds timeout);

// The button a box gets by Enter (default) and by Escape; whether it offers one.
int DefaultButton(unsigned flags);
int EscapeButton(unsigned flags);
bool OffersButton(unsigned flags, int button);

// PostMessage: any thread. The message reaches the dialog's message handler on
// the UI thread; dropped when the window has closed by then. False without a
// backend or window.
bool PostMessage(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);

// WM_DEVICECHANGE(event) to every open dialog. Any thread.
void BroadcastDeviceChange(uintptr_t event);

// The session is about to end (log off, shut down): WM_QUERYENDSESSION to
// every open dialog. False when one of them refuses (its handler returns 0).
// UI thread.
bool QueryEndSession();

// The save-file dialog (GetSaveFileName); UI thread.
std::optional<std::string> ShowSaveFileDialog(const SaveFileRequest& request);

// The filter text split into (description, pattern) pairs; the closing "||"
// ends the list.
struct FileFilter {
  std::string description;
  std::string pattern;
};
std::vector<FileFilter> ParseFilter(std::string_view filter);

// CWaitCursor: the busy cursor while an object lives. UI thread.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Program resources: bitmaps, icons and animations by resource number.
// Registered at start-up, before other threads run.
void RegisterBitmap(int id, Image image);
const Image* FindBitmap(int id);
void RegisterIcon(int id, Image image);
const Image* FindIcon(int id);
void RegisterAnimation(int id, std::vector<Image> frames);
const std::vector<Image>* FindAnimation(int id);

// Dialog bookkeeping used by Dialog itself.
WindowHandle RegisterDialog(Dialog* dialog);
void UnregisterDialog(WindowHandle window);

}  // namespace ui
