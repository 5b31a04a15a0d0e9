#include "platform/system.h"

#include "platform/wide_text.h"

#include <windows.h>

#include <cstdio>
#include <utility>

namespace platform {

// The thread's own last error of Windows.
unsigned GetLastSystemError() { return GetLastError(); }

void SetLastSystemError(unsigned code) { SetLastError(code); }

// A failed call of the C runtime has left the system's error as the last one.
unsigned SetLastErrorFromErrno() { return GetLastError(); }

// In US English, as the system words it, without its line end (a message box
// shows none); nothing when the system has no such text.
std::optional<std::string> SystemErrorText(unsigned code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || text == nullptr) return std::nullopt;
  std::wstring wide(text, n);
  LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
  return Utf8Text(wide);
}

// A member of the local Administrators group (S-1-5-32-544), tested on the
// token of the calling thread or of the process.
bool IsEffectiveRoot() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member != FALSE;
}

namespace {

// A path a call wrote into a buffer of the longest path's size: n characters
// (n of the buffer's size or more: cut), as UTF-8 of at most maxChars.
std::optional<std::string> WrittenPath(std::wstring path, DWORD n, size_t maxChars) {
  if (n == 0 || n >= path.size()) {
    if (n != 0) SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return std::nullopt;
  }
  path.resize(n);
  std::string utf8 = Utf8Text(path);
  if (utf8.size() > maxChars) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return std::nullopt;
  }
  return utf8;
}

constexpr DWORD kLongestPath = 32768;

}  // namespace

std::optional<std::string> ProgramPath(size_t maxChars) {
  std::wstring path(kLongestPath, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), kLongestPath);
  return WrittenPath(std::move(path), n, maxChars);
}

std::optional<std::string> GetWorkingDirectory(size_t maxChars) {
  std::wstring path(kLongestPath, L'\0');
  DWORD n = GetCurrentDirectoryW(kLongestPath, path.data());
  return WrittenPath(std::move(path), n, maxChars);
}

bool SetWorkingDirectory(const std::string& path) { return SetCurrentDirectoryW(WideText(path).c_str()) != FALSE; }

void TerminateProgram(int exitCode) {
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
  ExitProcess(static_cast<UINT>(exitCode));  // not reached: the process is gone
}

}  // namespace platform
