/*
 * Connects program code to whichever backend is installed and keeps the table of open dialogs that
 * turns window handles into objects. Messages are posted as closures holding a handle, which is
 * looked up on the UI thread when they run. A message box asked from a worker is parked in pending
 * while the UI thread shows it; the worker sleeps until the user's answer, the closing of the main
 * window or a stop request finishes it, whichever comes first. The picture tables and the busy
 * cursor count are plain globals without a lock.
 */
#include "ui/layer.h"

#include "ui/dialog.h"
#include "ui/task.h"

#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

namespace ui {

namespace {

Backend* backend = nullptr;
WindowHandle mainWindow = kNoWindow;
// Handles only grow, so the map's key order is the order of creation; OpenDialogs and TopDialog
// rely on this. The pointers are not owned.
std::map<WindowHandle, Dialog*> dialogs;  // UI thread only
WindowHandle nextHandle = 1;
int waitDepth = 0;

std::map<int, Image> bitmaps, icons;
std::map<int, std::vector<Image>> animations;

// A box asked from a worker thread, answered once: by the UI thread or by the
// main window closing.
struct PendingBox {
  unsigned flags = 0;
  bool done = false;
  int answer = 0;
};
// Guards pending, mainWindowGone and the done and answer fields of each box. pendingDone signals
// both an answered box and a change in the length of pending, as WaitForWorkerBoxes sleeps on it
// too.
std::mutex pendingMutex;
std::condition_variable pendingDone;
std::vector<std::shared_ptr<PendingBox>> pending;
bool mainWindowGone = false;

// The first answer wins; a later one, such as the user's after a stop request, is dropped.
void Finish(PendingBox& box, int answer) {
  std::lock_guard lock(pendingMutex);
  if (box.done) return;
  box.done = true;
  box.answer = answer;
  pendingDone.notify_all();
}

void CancelPendingBoxes() {
  // Flag and boxes change under one lock, so a worker in MessageBox either has its box in the list
  // by now or sees the flag. The boxes are finished here directly because Finish would take the
  // same mutex again.
  std::lock_guard lock(pendingMutex);
  mainWindowGone = true;
  for (auto& box : pending) {
    if (!box->done) {
      box->done = true;
      box->answer = EscapeButton(box->flags);
    }
  }
  pendingDone.notify_all();
}

}  // namespace

void Backend::DeliverClick(Dialog& dialog, ControlId id) { dialog.ClickControl(id); }

void Backend::DeliverKey(Dialog& dialog, bool enter) {
  if (enter) {
    dialog.PressEnter();
  } else {
    dialog.PressEscape();
  }
}

void Backend::DeliverMenu(Dialog& dialog, unsigned command) {
  // The message goes straight to the handler, so a disabled window has to be ruled out here.
  if (dialog.IsWindowEnabled()) dialog.HandleMessage(WM_SYSCOMMAND, command, 0);
}

void Backend::DeliverChoice(Dialog& dialog, ControlId id, int index) { dialog.ChooseItem(id, index); }

void Backend::DeliverText(Dialog& dialog, ControlId id, const std::string& text) { dialog.TypeText(id, text); }

void SetBackend(Backend* b) { backend = b; }
Backend* CurrentBackend() { return backend; }

unsigned RegisterWindowMessage(std::string_view name) {
  // FNV-1a of the name without regard to case, as Windows compares the names:
  // a fixed function, so every copy agrees without a shared registry.
  uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)))) * 16777619u;
  // The remainder is 0 to 0x3FFF, which keeps the number within 0xC000 to 0xFFFF.
  return 0xC000 + hash % 0x4000;
}

void SetMainWindow(WindowHandle window) {
  mainWindow = window;
  std::lock_guard lock(pendingMutex);
  // With a new main window, workers may wait for answers again.
  mainWindowGone = false;
}

WindowHandle MainWindow() { return mainWindow; }

WindowHandle RegisterDialog(Dialog* dialog) {
  // A handle is not given out twice, so a message still queued for a closed dialog cannot reach a
  // newer one.
  WindowHandle h = nextHandle++;
  dialogs[h] = dialog;
  return h;
}

void UnregisterDialog(WindowHandle window) {
  dialogs.erase(window);
  if (window == mainWindow && mainWindow != kNoWindow) CancelPendingBoxes();
}

Dialog* FindDialog(WindowHandle window) {
  auto it = dialogs.find(window);
  return it == dialogs.end() ? nullptr : it->second;
}

std::vector<Dialog*> OpenDialogs() {
  std::vector<Dialog*> list;
  for (auto& [h, d] : dialogs) list.push_back(d);
  return list;
}

Dialog* TopDialog() {
  Dialog* newest = nullptr;
  // Walks from newest to oldest: with 1 and 2 visible and 3 hidden the result is 2, with all three
  // hidden it is 3.
  for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
    if (newest == nullptr) newest = it->second;
    if (it->second->IsVisible()) return it->second;
  }
  return newest;
}

int DefaultButton(unsigned flags) {
  static const int first[] = {IDOK, IDOK, 3 /*IDABORT*/, IDYES, IDYES, 4 /*IDRETRY*/};
  static const int second[] = {IDOK, IDCANCEL, 4, IDNO, IDNO, IDCANCEL};
  static const int third[] = {IDOK, IDCANCEL, 5 /*IDIGNORE*/, IDCANCEL, IDNO, IDCANCEL};
  // The low four bits pick the button set and index the tables; values above 5 count as a plain OK
  // box. Sets with fewer than three buttons repeat their last one, and MB_YESNO with MB_DEFBUTTON2
  // gives second[4], IDNO.
  unsigned type = flags & 0xF;
  if (type > 5) type = 0;
  if (flags & MB_DEFBUTTON3) return third[type];
  if (flags & MB_DEFBUTTON2) return second[type];
  return first[type];
}

int EscapeButton(unsigned flags) {
  switch (flags & 0xF) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    default: return IDCANCEL;
  }
}

bool OffersButton(unsigned flags, int button) {
  switch (flags & 0xF) {
    case MB_OK: return button == IDOK;
    case MB_OKCANCEL: return button == IDOK || button == IDCANCEL;
    case MB_YESNOCANCEL: return button == IDYES || button == IDNO || button == IDCANCEL;
    case MB_YESNO: return button == IDYES || button == IDNO;
    default: return button == DefaultButton(flags);
  }
}

int MessageBox(WindowHandle owner, std::string text, std::string caption, unsigned flags) {
  BoxRequest request{owner, std::move(text), std::move(caption), flags};
  Backend* b = backend;
  if (b == nullptr) {
    std::fprintf(stderr, "BOX [%s] %s\n", request.caption.c_str(), request.text.c_str());
    return DefaultButton(flags);
  }
  // The UI thread must show the box itself: if it posted the task and waited, nobody would be left
  // to run it.
  if (b->IsUiThread()) return b->ShowMessageBox(request);

  // Shared with the posted task, which may still be queued when a cancelled worker has already
  // returned.
  auto box = std::make_shared<PendingBox>();
  box->flags = flags;
  {
    std::lock_guard lock(pendingMutex);
    if (mainWindowGone) return EscapeButton(flags);  // nobody is left to answer
    pending.push_back(box);
    pendingDone.notify_all();
  }
  b->Post([b, request, box] {
    {
      std::lock_guard lock(pendingMutex);
      // The box was cancelled before its turn, so it is not shown. The lock ends with this block,
      // because showing the box can take long and Finish needs the mutex.
      if (box->done) return;
    }
    Finish(*box, b->ShowMessageBox(request));
  });
  // A task asked to stop does not wait for a person.
  std::stop_callback stopped(CurrentTaskStop(), [&box, flags] { Finish(*box, EscapeButton(flags)); });
  // Must come after stopped: if a stop was already requested, the callback runs inside that
  // constructor and takes this mutex. On return the lock is released first, so a callback running
  // on another thread can finish while the destructor of stopped waits for it.
  std::unique_lock lock(pendingMutex);
  pendingDone.wait(lock, [&] { return box->done; });
  std::erase(pending, box);
  pendingDone.notify_all();
  return box->answer;
}

bool WaitForWorkerBoxes(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(pendingMutex);
  // An answered box still counts until its worker has woken and removed it.
  return pendingDone.wait_for(lock, timeout, [count] { return pending.size() == count; });
}

bool PostMessage(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  Backend* b = backend;
  if (b == nullptr || window == kNoWindow) return false;
  b->Post([window, message, wParam, lParam] {
    if (Dialog* d = FindDialog(window)) d->HandleMessage(message, wParam, lParam);
  });
  return true;
}

void BroadcastDeviceChange(uintptr_t event) {
  Backend* b = backend;
  if (b == nullptr) return;
  b->Post([event] {
    for (Dialog* d : OpenDialogs()) {
      WindowHandle h = d->Handle();
      if (FindDialog(h) == d) d->HandleMessage(WM_DEVICECHANGE, event, 0);
    }
  });
}

bool QueryEndSession() {
  std::vector<WindowHandle> windows;
  // Handles are collected first because a handler may open or close dialogs and so change the map.
  // The first refusal ends the round, and dialogs after it are not asked.
  for (auto& [h, d] : dialogs) windows.push_back(h);
  for (WindowHandle h : windows) {
    Dialog* d = FindDialog(h);  // an earlier answer may have closed it
    if (d != nullptr && d->HandleMessage(WM_QUERYENDSESSION, 0, 0) == 0) return false;
  }
  return true;
}

std::optional<std::string> ShowSaveFileDialog(const SaveFileRequest& request) {
  if (backend == nullptr) return std::nullopt;
  return backend->ShowSaveFileDialog(request);
}

std::vector<FileFilter> ParseFilter(std::string_view filter) {
  std::vector<FileFilter> list;
  size_t pos = 0;
  while (pos < filter.size()) {
    size_t bar = filter.find('|', pos);
    // For "A|*.a|B|*.b||" the pairs end at bars 5 and 11; then pos is 12, where the next bar
    // stands, and the loop stops. A description with no bar after it is dropped, while a last
    // pattern may lack its closing bar.
    if (bar == std::string_view::npos || bar == pos) break;  // "||" ends the list
    size_t end = filter.find('|', bar + 1);
    if (end == std::string_view::npos) end = filter.size();
    list.push_back({std::string(filter.substr(pos, bar - pos)), std::string(filter.substr(bar + 1, end - bar - 1))});
    pos = end + 1;
  }
  return list;
}

WaitCursor::WaitCursor() {
  // Cursors nest: only the outermost object switches the busy state on, and the last one to go
  // switches it off.
  if (++waitDepth == 1 && backend != nullptr) backend->SetBusyCursor(true);
}

WaitCursor::~WaitCursor() {
  if (--waitDepth == 0 && backend != nullptr) backend->SetBusyCursor(false);
}

// Registering an id again replaces its picture in place. Map entries do not move, so pointers from
// FindBitmap stay valid as others are added.
void RegisterBitmap(int id, Image image) { bitmaps[id] = std::move(image); }
const Image* FindBitmap(int id) {
  auto it = bitmaps.find(id);
  return it == bitmaps.end() ? nullptr : &it->second;
}
void RegisterIcon(int id, Image image) { icons[id] = std::move(image); }
const Image* FindIcon(int id) {
  auto it = icons.find(id);
  return it == icons.end() ? nullptr : &it->second;
}
void RegisterAnimation(int id, std::vector<Image> frames) { animations[id] = std::move(frames); }
// An unknown id gives nullptr, but an animation registered without frames gives an empty vector,
// so callers need to tell the two apart.
const std::vector<Image>* FindAnimation(int id) {
  auto it = animations.find(id);
  return it == animations.end() ? nullptr : &it->second;
}

}  // namespace ui
