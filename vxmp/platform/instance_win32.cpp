#include "platform/instance.h"

#include "platform/devices.h"
#include "platform/sysfs.h"
#include "platform/system.h"
#include "platform/wide_text.h"

#include <windows.h>
#include <sddl.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>

namespace platform {

namespace {

// How long the hidden window waits for the program's answer: within the
// asking copy's 200 ms.
constexpr auto kAnswerWait = std::chrono::milliseconds(180);
constexpr wchar_t kWindowClass[] = L"VxmpActivationListener";

// name, with the substitute root's number on a test root.
std::string ObjectName(std::string_view name) {
  std::string object(name);
  if (IsSubstituteRoot()) {
    uint32_t hash = 2166136261u;
    for (char c : SystemRoot()) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08X", static_cast<unsigned>(hash));
    object += suffix;
  }
  return object;
}

// The user's SID as text ("S-1-5-21-..."); empty when the token does not say.
std::string UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::string text;
  alignas(TOKEN_USER) BYTE buffer[256];
  DWORD length = 0;
  wchar_t* sid = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
    text = Utf8Text(sid);
    LocalFree(sid);
  }
  CloseHandle(token);
  return text;
}

struct ListenerState {
  ActivationListener::Handler handler;
  UINT message = 0;
};

}  // namespace

// An administrator's copy takes the name itself; another user's a name of its
// own, so that the copy it starts again with the rights is not taken for a
// second one (as Linux places root's lock apart from a user's).
std::string InstancePath(std::string_view name) {
  std::string path = "Global\\" + ObjectName(name);
  if (!IsEffectiveRoot()) path += "-" + UserSid();
  return path;
}

// ---- NamedLock ----

NamedLock::~NamedLock() {
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

NamedLock::Result NamedLock::Acquire(std::string_view name) {
  if (mutex_ != nullptr) return Result::Acquired;
  path_ = InstancePath(name);
  problem_.clear();
  HANDLE mutex = CreateMutexW(nullptr, FALSE, WideText(path_).c_str());
  DWORD error = GetLastError();
  if (mutex != nullptr && error != ERROR_ALREADY_EXISTS) {
    mutex_ = mutex;
    return Result::Acquired;
  }
  if (mutex != nullptr) CloseHandle(mutex);
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) return Result::Taken;
  problem_ = SystemErrorText(error).value_or("error " + std::to_string(error));
  SetLastError(error);
  return Result::Failed;
}

// ---- ActivationListener ----

struct ActivationListener::Reply::Connection {
  std::mutex mutex;
  std::condition_variable answered;
  bool sent = false;
  bool gone = false;  // the window has answered (or given up)
  uint32_t answer = 0;
};

void ActivationListener::Reply::Send(uint32_t answer) {
  if (!connection_) return;
  std::lock_guard lock(connection_->mutex);
  if (connection_->sent || connection_->gone) return;
  connection_->sent = true;
  connection_->answer = answer;
  connection_->answered.notify_all();
}

bool ActivationListener::Reply::Waiting() const {
  if (!connection_) return false;
  std::lock_guard lock(connection_->mutex);
  return !connection_->gone;
}

// The hidden window's answer: the handler's, within kAnswerWait; true when
// it answered with the request itself.
struct ReplyAccess {
  static bool Answer(const ActivationListener::Handler& handler, uint32_t request) {
    auto connection = std::make_shared<ActivationListener::Reply::Connection>();
    ActivationListener::Reply reply;
    reply.connection_ = connection;
    handler(request, std::move(reply));
    std::unique_lock lock(connection->mutex);
    connection->answered.wait_for(lock, kAnswerWait, [&] { return connection->sent; });
    connection->gone = true;
    return connection->sent && connection->answer == request;
  }
};

namespace {

LRESULT CALLBACK ListenerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* state = reinterpret_cast<ListenerState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state != nullptr && message == state->message) {
    uint32_t request = static_cast<uint32_t>(wParam);
    return ReplyAccess::Answer(state->handler, request) ? static_cast<LRESULT>(state->message) : 0;
  }
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

bool ActivationListener::Start(std::string_view name, Handler handler) {
  Stop();
  std::promise<HWND> created;
  std::future<HWND> window = created.get_future();
  std::wstring message = WideText(ObjectName(name));
  thread_ = std::thread([&created, message, handler = std::move(handler)]() mutable {
    ListenerState state{std::move(handler), RegisterWindowMessageW(message.c_str())};
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = ListenerProc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = kWindowClass;
    RegisterClassExW(&type);  // fails harmlessly when a listener registered it before
    // A hidden top-level window: EnumWindows finds it, nothing shows it.
    HWND hwnd = state.message == 0 ? nullptr
                                   : CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                                     nullptr, type.hInstance, &state);
    DWORD error = GetLastError();
    created.set_value(hwnd);
    if (hwnd == nullptr) {
      SetLastError(error);
      return;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  });
  window_ = window.get();
  if (window_ == nullptr) {
    thread_.join();
    return false;
  }
  return true;
}

void ActivationListener::Stop() {
  if (window_ != nullptr) PostMessageW(static_cast<HWND>(window_), WM_CLOSE, 0, 0);
  if (thread_.joinable()) thread_.join();
  window_ = nullptr;
}

// ---- the asking copy ----

namespace {

struct Search {
  UINT message;
  uint32_t request;
  UINT timeout;
  HWND found = nullptr;
};

BOOL CALLBACK AskWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(window, search->message, search->request, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, search->timeout,
                          &result) != 0 &&
      result == search->message) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

std::optional<uint32_t> AskActivation(std::string_view name, uint32_t request, std::chrono::milliseconds timeout) {
  Search search{RegisterWindowMessageW(WideText(ObjectName(name)).c_str()), request,
                static_cast<UINT>(timeout.count())};
  if (search.message == 0) return std::nullopt;
  EnumWindows(AskWindow, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return std::nullopt;
  // The running copy may come to the front itself, now that this one, in
  // front, lets it.
  DWORD process = 0;
  GetWindowThreadProcessId(search.found, &process);
  AllowSetForegroundWindow(process);
  SetForegroundWindow(search.found);
  return request;
}

}  // namespace platform
