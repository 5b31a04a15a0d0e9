#include "platform/process.h"

#include "platform/files.h"
#include "platform/wide_text.h"
#include "platform/win32_api.h"

#include <objbase.h>

#include <array>
#include <utility>
#include <vector>

namespace platform {

namespace {

using win32::TheApi;

// "NAME=VALUE" strings, each ended by a zero, and one more zero after the
// last; an empty environment is the two zeros of an empty block.
std::wstring EnvironmentBlock(const std::vector<std::string>& environment) {
  std::wstring block;
  for (const std::string& variable : environment) {
    block += WideText(variable);
    block += L'\0';
  }
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// The pipe whose writing end becomes the child's standard error, and NUL for
// its other two streams; only these handles can be inherited, and only
// through the attribute list.
struct ChildStreams {
  HANDLE read = nullptr, write = nullptr, null = nullptr;
  std::vector<char> attributes;

  ~ChildStreams() {
    if (!attributes.empty()) DeleteProcThreadAttributeList(List());
    for (HANDLE h : {read, write, null}) {
      if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
  }
  LPPROC_THREAD_ATTRIBUTE_LIST List() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data()); }

  bool Make(STARTUPINFOEXW& startup) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&read, &write, &inherit, 0) || !SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0)) return false;
    null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) return false;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes.resize(size);
    if (!InitializeProcThreadAttributeList(List(), 1, 0, &size)) {
      attributes.clear();
      return false;
    }
    handles = {null, write};
    if (!UpdateProcThreadAttribute(List(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return false;
    }
    startup.lpAttributeList = List();
    startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null;
    startup.StartupInfo.hStdOutput = null;
    startup.StartupInfo.hStdError = write;
    return true;
  }

  std::array<HANDLE, 2> handles{};
};

}  // namespace

std::string MapProgramPath(std::string_view dosName) {
  std::wstring name = WideText(MapDosPath(dosName));
  std::wstring full(32768, L'\0');
  DWORD n = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return MapDosPath(dosName);
  full.resize(n);
  return Utf8Text(full);
}

std::optional<Process> Process::Start(const StartInfo& info) {
  if (info.commandLine.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  std::wstring application = info.application.empty() ? std::wstring() : WideText(MapDosPath(info.application));
  std::wstring commandLine = WideText(info.commandLine);  // CreateProcessW may write into it
  std::wstring environment = EnvironmentBlock(info.environment);
  std::wstring directory = info.workingDirectory.empty() ? std::wstring() : WideText(MapDosPath(info.workingDirectory));

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup.StartupInfo;
  startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_FORCEMINIMIZE;
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
  ChildStreams streams;
  if (info.keepErrors) {
    if (!streams.Make(startup)) return std::nullopt;
    startup.StartupInfo.cb = sizeof startup;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION started{};
  if (!TheApi().CreateProcessW(application.empty() ? nullptr : application.c_str(), commandLine.data(), nullptr,
                               nullptr, info.keepErrors ? TRUE : FALSE, flags, environment.data(),
                               directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo, &started)) {
    return std::nullopt;
  }
  TheApi().CloseHandle(started.hThread);
  HANDLE errors = std::exchange(streams.read, nullptr);
  return Process(started.hProcess, errors, started.dwProcessId);
}

std::optional<Process> Process::StartElevated(const std::string& program, const std::string& parameters) {
  std::wstring file = WideText(program), words = WideText(parameters);
  // The shell's verbs want COM in this thread.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = L"runas";
  execute.lpFile = file.c_str();
  execute.lpParameters = words.c_str();
  execute.nShow = SW_SHOWNORMAL;
  BOOL started = TheApi().ShellExecuteExW(&execute);
  DWORD error = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!started || execute.hProcess == nullptr) {
    SetLastError(started ? ERROR_INVALID_HANDLE : error);
    return std::nullopt;
  }
  return Process(execute.hProcess, nullptr, GetProcessId(execute.hProcess));
}

Process::Process(Process&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      errorPipe_(std::exchange(other.errorPipe_, nullptr)),
      id_(other.id_),
      errors_(std::move(other.errors_)) {}

Process& Process::operator=(Process&& other) noexcept {
  std::swap(process_, other.process_);
  std::swap(errorPipe_, other.errorPipe_);
  std::swap(id_, other.id_);
  std::swap(errors_, other.errors_);
  return *this;
}

Process::~Process() {
  if (errorPipe_ != nullptr) TheApi().CloseHandle(errorPipe_);
  if (process_ != nullptr) TheApi().CloseHandle(process_);
}

// Until the child and whatever it started have closed the pipe: the pipe
// never fills up, however much the child writes.
void Process::ReadErrors() {
  constexpr size_t kKept = 4096;
  std::array<char, 4096> buffer;
  for (;;) {
    DWORD n = 0;
    if (!TheApi().ReadFile(errorPipe_, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) || n == 0) break;
    errors_.append(buffer.data(), n);
    if (errors_.size() > kKept) errors_.erase(0, errors_.size() - kKept);
  }
  TheApi().CloseHandle(std::exchange(errorPipe_, nullptr));
}

std::optional<unsigned> Process::Wait() {
  if (errorPipe_ != nullptr) ReadErrors();
  if (process_ == nullptr || TheApi().WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  bool read = TheApi().GetExitCodeProcess(process_, &code) != FALSE;
  DWORD error = GetLastError();
  TheApi().CloseHandle(std::exchange(process_, nullptr));
  if (!read) {
    SetLastError(error);
    return std::nullopt;
  }
  return static_cast<unsigned>(code);
}

}  // namespace platform
