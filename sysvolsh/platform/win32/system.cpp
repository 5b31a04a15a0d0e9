// The rest of the system on Windows: the single-instance mutex, the version, the process's
// end, time, the system's error texts and the environment.
#include <windows.h>

#include <cstdlib>
#include <ctime>

#include "platform/platform.h"
#include "platform/win32/win32_api.h"

namespace platform {

namespace {

HANDLE instance_mutex = nullptr;

void CloseInstanceMutex() {
  if (instance_mutex) win32::Calls().CloseHandle(instance_mutex);
  instance_mutex = nullptr;
}

// A system text as a reason within a sentence: no line end, no full stop.
std::string Reason(DWORD failure) {
  std::string text = SystemErrorString(static_cast<int>(failure));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "Error " + std::to_string(failure) : text;
}

}  // namespace

int AcquireInstanceLock(const std::string& name, std::string* path, std::string* why) {
  const win32::Api& api = win32::Calls();
  *path = name;
  if (HANDLE running = api.OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str())) {
    api.CloseHandle(running);
    return 0;
  }
  HANDLE mine = api.CreateMutexA(nullptr, FALSE, name.c_str());
  DWORD failure = ::GetLastError();
  if (!mine) {
    // One that exists but may not be opened, also: never run without the mutex.
    *why = Reason(failure);
    return -1;
  }
  if (failure == ERROR_ALREADY_EXISTS) {  // made by another copy between the two calls
    api.CloseHandle(mine);
    return 0;
  }
  instance_mutex = mine;
  std::atexit(CloseInstanceMutex);
  return 1;
}

int NtMajorVersion() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!win32::Calls().GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
  return static_cast<int>(version.dwMajorVersion);
}

void ProvidePages(void*, size_t) {}

void SleepMilliseconds(unsigned ms) { ::Sleep(ms); }

int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

std::tm LocalTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm out{};
  ::localtime_s(&out, &now);
  return out;
}

std::string SystemErrorString(int error) {
  char* text = nullptr;
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                                  static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  reinterpret_cast<char*>(&text), 0, nullptr);
  std::string found = length != 0 && text ? std::string(text, length) : std::string();
  if (text) ::LocalFree(text);
  return found;
}

int LastError() { return static_cast<int>(::GetLastError()); }
void SetLastError(int error) { ::SetLastError(static_cast<DWORD>(error)); }

std::string GetEnv(const std::string& name, bool* defined) {
  ::SetLastError(NO_ERROR);
  DWORD length = ::GetEnvironmentVariableA(name.c_str(), nullptr, 0);
  *defined = length != 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  if (length == 0) return "";
  std::string value(length, '\0');
  length = ::GetEnvironmentVariableA(name.c_str(), value.data(), length);
  value.resize(length);
  return value;
}

}  // namespace platform
