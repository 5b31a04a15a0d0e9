// Message boxes (MessageBoxW) and the save-file dialog (GetSaveFileNameW);
// in script mode both come up and are answered as the script says, and a
// box is found, once up, by a CBT hook of the thread. Screenshots of both
// kinds of window for the tools that take them.
#include "ui/win32/win32_internal.h"

#include <chrono>
#include <commdlg.h>
#include <cstdio>
#include <filesystem>

namespace ui {

using namespace win32;  // the parts' shared names (win32_internal.h)

namespace {

constexpr UINT_PTR kHeldTimer = 1;
constexpr UINT kHeldMs = 20;

// One MessageBoxW call of this thread: what its box gets once up.
struct BoxCall {
  Win32Backend* backend;
  std::optional<int> answer;  // scripted: the button; held: nothing yet
  unsigned flags;
  bool scripted;
  BoxCall* outer;  // the call whose box was up when this one came
  HWND box = nullptr;
};
// The innermost call. A plain pointer: MinGW frees thread-local storage
// before the destructors of thread-local objects run.
thread_local BoxCall* boxCalls = nullptr;

bool IsDialogClass(HWND window) {
  wchar_t name[8] = {};
  return GetClassNameW(window, name, 8) != 0 && std::wstring_view(name) == L"#32770";
}

LRESULT CALLBACK BoxHook(int code, WPARAM wParam, LPARAM lParam) {
  auto window = reinterpret_cast<HWND>(wParam);
  if (code == HCBT_ACTIVATE && IsDialogClass(window) && ViewOf(window) == nullptr) {
    bool known = false;
    for (BoxCall* call = boxCalls; call != nullptr; call = call->outer) known = known || call->box == window;
    BoxCall* call = boxCalls;
    if (!known && call != nullptr && call->box == nullptr) {
      call->box = window;
      if (call->scripted) call->backend->BoxUp(window, call->answer);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void Click(HWND box, int button) {
  if (HWND control = GetDlgItem(box, button)) {
    PostMessageW(control, BM_CLICK, 0, 0);
  } else {
    PostMessageW(box, WM_COMMAND, WPARAM(button), 0);
  }
}

void CALLBACK HeldTick(HWND box, UINT, UINT_PTR, DWORD) {
  for (BoxCall* call = boxCalls; call != nullptr; call = call->outer) {
    if (call->box != box) continue;
    if (std::optional<int> answer = call->backend->HeldAnswerFor(call->flags)) {
      KillTimer(box, kHeldTimer);
      Click(box, *answer);
    }
  }
}

// Script mode: the file dialog, once up, is closed (its Cancel clicked); the
// script's answer stands for what a person would have typed.
UINT_PTR CALLBACK CloseWhenUp(HWND child, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == CDN_INITDONE) {
    Click(GetParent(child), IDCANCEL);
  }
  return 0;
}

// The filter as OPENFILENAME takes it: description NUL pattern NUL ..., NUL.
std::wstring FilterText(const std::string& filter) {
  std::wstring text;
  for (const FileFilter& f : ParseFilter(filter)) {
    text += Wide(f.description) + L'\0' + Wide(f.pattern) + L'\0';
  }
  return text + L'\0';
}

HWND OwnerWindow(WindowHandle owner) {
  Win32View* view = ViewOf(owner);
  return view != nullptr ? view->Window() : nullptr;
}

// The X window of a window of wine's X11 driver (a property wine keeps on
// every top-level window it shows), 0 anywhere else.
uintptr_t XWindowOf(HWND window) {
  return reinterpret_cast<uintptr_t>(GetPropW(window, L"__wine_x11_whole_window"));
}

// Asks the helper for a picture of window and waits, the windows painting,
// until it is there.
bool Shoot(HWND window, const std::string& pngPath) {
  uintptr_t x = XWindowOf(window);
  if (x == 0) return false;
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
  std::filesystem::path path = std::filesystem::u8path(pngPath);
  std::string name = Narrow(path.filename().wstring());
  std::printf("SHOT %s %lu\n", name.c_str(), static_cast<unsigned long>(x));
  std::fflush(stdout);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::error_code error;
  while (!std::filesystem::exists(path, error)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  return true;
}

}  // namespace

void Win32Backend::BoxUp(void* box, std::optional<int> answer) {
  auto window = static_cast<HWND>(box);
  if (answer) {
    Click(window, *answer);
  } else {
    ::SetTimer(window, kHeldTimer, kHeldMs, HeldTick);
  }
}

int Win32Backend::ShowMessageBox(const BoxRequest& request) {
  BoxCall call{this, std::nullopt, request.flags, Scripted(), boxCalls};
  if (call.scripted) call.answer = AnswerBox(request);
  boxCalls = &call;
  HHOOK hook = SetWindowsHookExW(WH_CBT, BoxHook, nullptr, GetCurrentThreadId());
  int shown;
  {
    Up up(*this);
    boxes_.push_back(&call.box);
    shown = MessageBoxW(OwnerWindow(request.owner), Wide(request.text).c_str(), Wide(request.caption).c_str(),
                        request.flags);
    std::erase(boxes_, &call.box);
  }
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  boxCalls = call.outer;
  switch (shown) {
    case IDYES:
    case IDNO:
    case IDCANCEL: return shown;
    default: return IDOK;
  }
}

std::optional<std::string> Win32Backend::ShowSaveFileDialog(const SaveFileRequest& request) {
  std::wstring filter = FilterText(request.filter);
  std::wstring title = Wide(request.title), folder = Wide(request.initialDir);
  std::wstring file = Wide(request.initialName);
  file.resize(std::max<size_t>(file.size() + 1, 32768), L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = OwnerWindow(request.owner);
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = DWORD(file.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrTitle = title.c_str();
  dialog.Flags = request.flags | OFN_EXPLORER;
  std::optional<std::string> answer;
  if (Scripted()) {
    answer = AnswerSaveFile(request);
    dialog.Flags |= OFN_ENABLEHOOK;
    dialog.lpfnHook = CloseWhenUp;
  }
  Up up(*this);
  BOOL chosen = GetSaveFileNameW(&dialog);
  if (Scripted()) return answer;
  if (!chosen) return std::nullopt;
  return Narrow(file.c_str());
}

bool Win32Backend::SaveScreenshot(Dialog& dialog, const std::string& pngPath) {
  auto* view = dynamic_cast<Win32View*>(dialog.GetView());
  return view != nullptr && IsWindowVisible(view->Window()) && Shoot(view->Window(), pngPath);
}

bool Win32Backend::CloseMessageBox(const std::string& pngPath) {
  if (boxes_.empty()) return false;
  auto box = *static_cast<HWND*>(boxes_.back());
  if (box == nullptr) return false;
  bool saved = pngPath.empty() || Shoot(box, pngPath);
  LRESULT id = SendMessageW(box, DM_GETDEFID, 0, 0);
  Click(box, HIWORD(id) == DC_HASDEFID ? LOWORD(id) : IDOK);
  return saved;
}

}  // namespace ui
