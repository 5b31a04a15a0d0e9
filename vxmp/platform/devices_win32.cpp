#include "platform/devices.h"

#include "platform/sysfs.h"
#include "platform/wide_text.h"

#include <windows.h>
#include <dbt.h>
#include <winioctl.h>

#include <array>
#include <cstdlib>
#include <future>

namespace platform {

namespace {

constexpr wchar_t kWindowClass[] = L"VxmpDeviceWatcher";

// The last error of a failure, never 0 (which would read as success).
DWORD FailureCode() {
  DWORD error = GetLastError();
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

bool IsDriveInterface(const GUID& type) {
  for (const GUID* drive : {&GUID_DEVINTERFACE_DISK, &GUID_DEVINTERFACE_CDROM, &GUID_DEVINTERFACE_FLOPPY,
                            &GUID_DEVINTERFACE_VOLUME}) {
    if (IsEqualGUID(type, *drive)) return true;
  }
  return false;
}

LRESULT CALLBACK WatcherProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (message == WM_DEVICECHANGE) {
    auto* callback = reinterpret_cast<DeviceWatcher::Callback*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (std::optional<bool> arrival = DecodeDeviceChange(wParam, lParam); arrival && callback != nullptr) {
      (*callback)(*arrival);
    }
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The system's notifications, on a message-only window of this thread,
// until stop is set.
void WatchSystem(DeviceWatcher::Callback& callback, HANDLE stop, std::promise<DWORD>& ready) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = WatcherProc;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = kWindowClass;
  RegisterClassExW(&type);  // fails harmlessly when a watcher registered it before
  HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, &callback);
  void* notification = window != nullptr ? RegisterDeviceChanges(window) : nullptr;
  ready.set_value(notification != nullptr ? 0 : FailureCode());
  if (notification == nullptr) {
    if (window != nullptr) DestroyWindow(window);
    return;
  }
  while (MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  UnregisterDeviceChanges(notification);
  DestroyWindow(window);
}

// A substitute root's dev folder, until stop is set.
void WatchFolder(DeviceWatcher::Callback& callback, HANDLE stop, std::promise<DWORD>& ready) {
  std::wstring dev = WideText(UnderSystemRoot("dev"));
  HANDLE folder = CreateFileW(dev.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  alignas(DWORD) std::array<char, 16384> buffer;
  OVERLAPPED io{};
  io.hEvent = done;
  auto Listen = [&] {
    ResetEvent(done);
    return ReadDirectoryChangesW(folder, buffer.data(), static_cast<DWORD>(buffer.size()), FALSE,
                                 FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME, nullptr, &io,
                                 nullptr) != FALSE;
  };
  bool listening = folder != INVALID_HANDLE_VALUE && done != nullptr && Listen();
  ready.set_value(listening ? 0 : FailureCode());
  HANDLE events[2] = {stop, done};
  while (listening && WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    DWORD bytes = 0;
    if (!GetOverlappedResult(folder, &io, &bytes, FALSE)) break;
    for (DWORD at = 0; bytes > 0;) {
      const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer.data() + at);
      std::wstring_view name(change->FileName, change->FileNameLength / sizeof(wchar_t));
      if (name.find(L'.') == std::wstring_view::npos) {
        if (change->Action == FILE_ACTION_ADDED || change->Action == FILE_ACTION_RENAMED_NEW_NAME) callback(true);
        if (change->Action == FILE_ACTION_REMOVED || change->Action == FILE_ACTION_RENAMED_OLD_NAME) callback(false);
      }
      if (change->NextEntryOffset == 0) break;
      at += change->NextEntryOffset;
    }
    listening = Listen();
  }
  if (listening) {
    CancelIoEx(folder, &io);
    DWORD bytes = 0;
    GetOverlappedResult(folder, &io, &bytes, TRUE);
  }
  if (done != nullptr) CloseHandle(done);
  if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
}

}  // namespace

std::string SystemRoot() {
  const char* root = std::getenv("VXMP_SYSROOT");
  return root != nullptr && *root != '\0' ? root : "/";
}

void* RegisterDeviceChanges(void* window) {
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  return RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
}

void UnregisterDeviceChanges(void* notification) {
  if (notification != nullptr) UnregisterDeviceNotification(notification);
}

std::optional<bool> DecodeDeviceChange(uintptr_t wParam, intptr_t lParam) {
  if ((wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE) || lParam == 0) return std::nullopt;
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
  bool drive = header->dbch_devicetype == DBT_DEVTYP_VOLUME;
  if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE && header->dbch_size >= sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)) {
    drive = IsDriveInterface(reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam)->dbcc_classguid);
  }
  if (!drive) return std::nullopt;
  return wParam == DBT_DEVICEARRIVAL;
}

bool DeviceWatcher::Start(Callback callback) {
  Stop();
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop_ == nullptr) return false;
  std::promise<DWORD> ready;
  std::future<DWORD> started = ready.get_future();
  thread_ = std::thread([this, &ready, callback = std::move(callback)]() mutable {
    if (IsSubstituteRoot()) {
      WatchFolder(callback, stop_, ready);
    } else {
      WatchSystem(callback, stop_, ready);
    }
  });
  DWORD error = started.get();
  if (error == 0) return true;
  Stop();
  SetLastError(error);
  return false;
}

void DeviceWatcher::Stop() {
  if (stop_ != nullptr) SetEvent(stop_);
  if (thread_.joinable()) thread_.join();
  if (stop_ != nullptr) CloseHandle(stop_);
  stop_ = nullptr;
}

}  // namespace platform
