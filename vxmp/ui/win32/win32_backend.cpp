// The backend itself: posted tasks through a message-only window (so that
// every modal loop runs them, the dialog manager's and the boxes' too),
// timers on the dialogs' windows, the busy cursor, and the program around it.
#include "ui/win32/win32_internal.h"

#include "ui/backends.h"

#include <commctrl.h>

namespace ui {

using namespace win32;  // the parts' shared names (win32_internal.h)

namespace {

constexpr wchar_t kPostClass[] = L"VxmpPostedTasks";
constexpr UINT kRunPosted = WM_APP + 1;

// Messages sent while the window is being created arrive before the constructor has stored the
// backend pointer, hence the null check.
LRESULT CALLBACK PostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunPosted) {
    if (auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      backend->RunPosted();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// Must run on the UI thread: Windows delivers a window's messages to the thread that created it,
// so this thread will run the posted tasks.
Win32Backend::Win32Backend() : Driver(*this, false), uiThread_(std::this_thread::get_id()) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = PostProc;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = kPostClass;
  RegisterClassExW(&type);  // fails harmlessly when registered before
  HWND window = CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  postWindow_ = window;
}

Win32Backend::~Win32Backend() { DestroyWindow(static_cast<HWND>(postWindow_)); }

bool Win32Backend::IsUiThread() const { return std::this_thread::get_id() == uiThread_; }

// May be called from any thread. The task is queued before the message goes out, so the message
// finds it there.
void Win32Backend::Post(std::function<void()> task) {
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(task));
  }
  PostMessageW(static_cast<HWND>(postWindow_), kRunPosted, 0, 0);
}

// Runs one task per message, oldest first. The task is moved out and the lock released before the
// call, because a task may post again or open a modal loop that re-enters this method.
void Win32Backend::RunPosted() {
  std::function<void()> task;
  {
    std::lock_guard lock(postedMutex_);
    if (posted_.empty()) return;
    task = std::move(posted_.front());
    posted_.pop_front();
  }
  task();
}

// A dialog whose parent has no view gets no owner window.
std::unique_ptr<View> Win32Backend::CreateView(Dialog& dialog) {
  Win32View* owner = ViewOf(dialog.Parent());
  auto view = std::make_unique<Win32View>(*this, dialog, owner != nullptr ? owner->Window() : nullptr);
  if (!view->Created()) return nullptr;
  return view;
}

void Win32Backend::SetBusyCursor(bool busy) {
  busy_ = busy;
  // Changes the pointer at once; Windows may replace it at the next mouse move, so busy_ keeps the
  // state.
  SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

void Win32Backend::SetTimer(WindowHandle window, unsigned id, unsigned ms) {
  // Without a callback the timer arrives as WM_TIMER at the dialog's window.
  if (Win32View* view = ViewOf(window)) ::SetTimer(view->Window(), id, ms, nullptr);
}

void Win32Backend::KillTimer(WindowHandle window, unsigned id) {
  if (Win32View* view = ViewOf(window)) ::KillTimer(view->Window(), id);
}

namespace win32 {

namespace {

// An empty result means the backend could not start, with the reason in why; otherwise it is the
// program's exit code.
std::optional<int> Run(int, char**, std::FILE* echo, const std::function<int(Driver&)>& program, std::string& why) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  if (!InitCommonControlsEx(&controls)) {
    why = "the common controls cannot be set up";
    return std::nullopt;
  }
  Win32Backend backend;
  if (echo != nullptr) backend.SetScripted(echo);
  SetBackend(&backend);
  int code = program(backend);
  // The backend is a local object, so the global pointer is cleared before it is destroyed.
  SetBackend(nullptr);
  return code;
}

}  // namespace

// A namespace-scope const is private to its source file unless declared extern.
extern const BackendEntry kBackend{"win32", true, Run};

}  // namespace win32

}  // namespace ui
