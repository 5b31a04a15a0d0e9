// A stand-in for the Win32 calls of the platform seam: physical drives with a geometry and
// contents, the volume of drive C:, ntdll's native calls, the mutex and the console control
// handlers. It writes down every call it answers; what it does not stand in for (real files,
// other modules) goes on to the system.
#pragma once

#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/win32_api.h"

namespace fixture {

struct FakeDisk {
  LONGLONG cylinders = 1000;
  DWORD tracks_per_cylinder = 255;
  DWORD sectors_per_track = 63;
  uint64_t size = 0;  // bytes that read back; a read at the end gets 0 bytes
  std::map<uint64_t, uint8_t> written;  // byte offset -> byte
  // Unwritten bytes read as a pattern of their offset, so a read shows where it was made.
  static uint8_t PatternAt(uint64_t offset) { return static_cast<uint8_t>((offset / 512) * 7 + offset % 512); }
};

class FakeWin32 {
 public:
  FakeWin32();
  ~FakeWin32();
  FakeWin32(const FakeWin32&) = delete;
  FakeWin32& operator=(const FakeWin32&) = delete;

  // ---- what the fake system has ----
  std::map<std::string, FakeDisk> disks;  // by device name
  // The disk of drive C:, and how many bytes IOCTL_STORAGE_GET_DEVICE_NUMBER gives back; a
  // negative number: no volume C:.
  int c_disk = -1;
  DWORD c_answer_bytes = sizeof(STORAGE_DEVICE_NUMBER);
  DWORD major_version = 6;
  DWORD platform_id = VER_PLATFORM_WIN32_NT;
  std::set<std::string> missing_procedures;  // of ntdll.dll
  NTSTATUS open_status = 0;                  // of NtOpenFile
  DWORD lock_error = 0, dismount_error = 0;  // 0: the FSCTL succeeds
  bool mutex_exists = false;
  bool mutex_made_meanwhile = false;  // CreateMutexA finds it made by another process
  DWORD create_mutex_error = 0;       // CreateMutexA fails with it
  std::set<std::string> reparse_points;  // real paths whose handles report FILE_ATTRIBUTE_REPARSE_POINT
  std::vector<PHANDLER_ROUTINE> control_handlers;

  // ---- what was asked ----
  std::vector<std::string> calls;
  // The calls whose text starts with one of the prefixes, in order.
  std::vector<std::string> Calls(const std::vector<std::string>& prefixes) const;
  // The flags of the last CreateFileA for that path.
  std::map<std::string, DWORD> create_flags;

 private:
  struct Handle {
    std::string name;
    DWORD access = 0, share = 0;
    uint64_t pointer = 0;
    bool volume = false;  // a native open of a partition
  };
  static inline FakeWin32* current = nullptr;
  static HANDLE WINAPI CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  static BOOL WINAPI CloseHandle(HANDLE);
  static BOOL WINAPI DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  static BOOL WINAPI ReadFile(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  static BOOL WINAPI WriteFile(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
  static DWORD WINAPI SetFilePointer(HANDLE, LONG, PLONG, DWORD);
  static UINT WINAPI SetErrorMode(UINT);
  static BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA);
  static HMODULE WINAPI GetModuleHandleA(LPCSTR);
  static FARPROC WINAPI GetProcAddress(HMODULE, LPCSTR);
  static HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR);
  static HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);
  static BOOL WINAPI GetFileInformationByHandle(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
  static DWORD WINAPI GetFileType(HANDLE);
  static BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE, BOOL);
  static BOOL WINAPI FlushFileBuffers(HANDLE);
  static NTSTATUS NTAPI NtOpenFile(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG, ULONG);
  static NTSTATUS NTAPI NtClose(HANDLE);
  static VOID NTAPI RtlInitUnicodeString(PUNICODE_STRING, PCWSTR);

  void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));
  HANDLE NewHandle(Handle h);
  Handle* Find(HANDLE h);
  bool SharingRefused(const std::string& name, DWORD access, DWORD share) const;

  platform::win32::Api api_;
  std::map<uintptr_t, Handle> handles_;
  uintptr_t next_handle_ = 0x7000;
  std::map<HANDLE, std::string> real_paths_;
  UINT error_mode_ = 0;
};

// What the code under test writes to standard output meanwhile.
class CapturedStdout {
 public:
  CapturedStdout();
  ~CapturedStdout();
  std::string Text();

 private:
  HANDLE saved_;
  HANDLE file_;
  std::string path_;
};

// ---- the fake's answers ---------------------------------------------------------

inline FakeWin32::FakeWin32() {
  api_ = platform::win32::Api{CreateFileA, CloseHandle, DeviceIoControl, ReadFile, WriteFile,
                              SetFilePointer, SetErrorMode, GetVersionExA, GetModuleHandleA, GetProcAddress,
                              OpenMutexA, CreateMutexA, GetFileInformationByHandle, GetFileType,
                              SetConsoleCtrlHandler, FlushFileBuffers};
  current = this;
  platform::win32::UseCalls(&api_);
}

inline FakeWin32::~FakeWin32() {
  platform::win32::UseCalls(nullptr);
  current = nullptr;
}

inline void FakeWin32::Note(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  calls.push_back(text);
}

inline std::vector<std::string> FakeWin32::Calls(const std::vector<std::string>& prefixes) const {
  std::vector<std::string> kept;
  for (const std::string& c : calls) {
    for (const std::string& p : prefixes) {
      if (c.rfind(p, 0) == 0) {
        kept.push_back(c);
        break;
      }
    }
  }
  return kept;
}

inline HANDLE FakeWin32::NewHandle(Handle h) {
  uintptr_t id = next_handle_ += 4;
  handles_[id] = h;
  return reinterpret_cast<HANDLE>(id);
}

inline FakeWin32::Handle* FakeWin32::Find(HANDLE h) {
  auto it = handles_.find(reinterpret_cast<uintptr_t>(h));
  return it == handles_.end() ? nullptr : &it->second;
}

// Share modes as the system checks them between the handles of one device.
inline bool FakeWin32::SharingRefused(const std::string& name, DWORD access, DWORD share) const {
  const DWORD data = GENERIC_READ | GENERIC_WRITE;
  if ((access & data) == 0) return false;
  for (const auto& [id, h] : handles_) {
    if (h.name != name || (h.access & data) == 0) continue;
    if ((access & GENERIC_WRITE) && !(h.share & FILE_SHARE_WRITE)) return true;
    if ((access & GENERIC_READ) && !(h.share & FILE_SHARE_READ)) return true;
    if ((h.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
    if ((h.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
  }
  return false;
}

inline HANDLE WINAPI FakeWin32::CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                            DWORD disposition, DWORD flags, HANDLE templ) {
  FakeWin32& f = *current;
  std::string n = name;
  f.create_flags[n] = flags;
  const bool volume_c = n == "\\\\.\\C:";
  // Every physical drive is the fake's: the tests never reach a real one.
  const bool drive = n.rfind("\\\\.\\PHYSICALDRIVE", 0) == 0;
  if (!volume_c && !drive && !f.disks.count(n)) {
    HANDLE real = platform::win32::SystemApi().CreateFileA(name, access, share, security, disposition, flags, templ);
    if (real != INVALID_HANDLE_VALUE) f.real_paths_[real] = n;
    return real;
  }
  f.Note("CreateFileA %s access=%lX share=%lX disposition=%lu flags=%lX", name, access, share, disposition, flags);
  if ((volume_c && f.c_disk < 0) || (drive && !f.disks.count(n))) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (f.SharingRefused(n, access, share)) {
    ::SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  ::SetLastError(NO_ERROR);
  return f.NewHandle(Handle{n, access, share});
}

inline BOOL WINAPI FakeWin32::CloseHandle(HANDLE h) {
  FakeWin32& f = *current;
  if (Handle* mine = f.Find(h)) {
    f.Note("CloseHandle %s", mine->name.c_str());
    f.handles_.erase(reinterpret_cast<uintptr_t>(h));
    return TRUE;
  }
  f.real_paths_.erase(h);
  return platform::win32::SystemApi().CloseHandle(h);
}

inline BOOL WINAPI FakeWin32::DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD in_size, LPVOID out,
                                              DWORD out_size, LPDWORD got, LPOVERLAPPED overlapped) {
  FakeWin32& f = *current;
  Handle* mine = f.Find(h);
  if (!mine) return platform::win32::SystemApi().DeviceIoControl(h, code, in, in_size, out, out_size, got, overlapped);
  f.Note("DeviceIoControl %s code=%lX in=%lu out=%lu", mine->name.c_str(), code, in_size, out_size);
  *got = 0;
  if (code == IOCTL_DISK_GET_DRIVE_GEOMETRY && f.disks.count(mine->name) && out_size >= sizeof(DISK_GEOMETRY)) {
    const FakeDisk& d = f.disks[mine->name];
    DISK_GEOMETRY g{};
    g.Cylinders.QuadPart = d.cylinders;
    g.MediaType = FixedMedia;
    g.TracksPerCylinder = d.tracks_per_cylinder;
    g.SectorsPerTrack = d.sectors_per_track;
    g.BytesPerSector = 512;
    *static_cast<DISK_GEOMETRY*>(out) = g;
    *got = sizeof g;
    return TRUE;
  }
  if (code == IOCTL_STORAGE_GET_DEVICE_NUMBER && mine->name == "\\\\.\\C:" && out_size >= sizeof(STORAGE_DEVICE_NUMBER)) {
    STORAGE_DEVICE_NUMBER number{FILE_DEVICE_DISK, static_cast<DWORD>(f.c_disk), 1};
    *static_cast<STORAGE_DEVICE_NUMBER*>(out) = number;
    *got = f.c_answer_bytes;
    return TRUE;
  }
  if (mine->volume && (code == FSCTL_LOCK_VOLUME || code == FSCTL_DISMOUNT_VOLUME)) {
    DWORD failure = code == FSCTL_LOCK_VOLUME ? f.lock_error : f.dismount_error;
    ::SetLastError(failure);
    return failure == 0;
  }
  ::SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

inline BOOL WINAPI FakeWin32::ReadFile(HANDLE h, LPVOID buffer, DWORD length, LPDWORD got, LPOVERLAPPED overlapped) {
  FakeWin32& f = *current;
  Handle* mine = f.Find(h);
  if (!mine) return platform::win32::SystemApi().ReadFile(h, buffer, length, got, overlapped);
  f.Note("ReadFile %s length=%lu at=%llu", mine->name.c_str(), length, static_cast<unsigned long long>(mine->pointer));
  const FakeDisk& d = f.disks[mine->name];
  uint64_t n = mine->pointer >= d.size ? 0 : std::min<uint64_t>(length, d.size - mine->pointer);
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t at = mine->pointer + i;
    auto w = d.written.find(at);
    bytes[i] = w != d.written.end() ? w->second : FakeDisk::PatternAt(at);
  }
  mine->pointer += n;
  *got = static_cast<DWORD>(n);
  return TRUE;
}

inline BOOL WINAPI FakeWin32::WriteFile(HANDLE h, LPCVOID buffer, DWORD length, LPDWORD put, LPOVERLAPPED overlapped) {
  FakeWin32& f = *current;
  Handle* mine = f.Find(h);
  if (!mine) return platform::win32::SystemApi().WriteFile(h, buffer, length, put, overlapped);
  f.Note("WriteFile %s length=%lu at=%llu", mine->name.c_str(), length, static_cast<unsigned long long>(mine->pointer));
  FakeDisk& d = f.disks[mine->name];
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  for (DWORD i = 0; i < length; ++i) d.written[mine->pointer + i] = bytes[i];
  mine->pointer += length;
  *put = length;
  return TRUE;
}

inline BOOL WINAPI FakeWin32::FlushFileBuffers(HANDLE h) {
  FakeWin32& f = *current;
  Handle* mine = f.Find(h);
  if (!mine) return platform::win32::SystemApi().FlushFileBuffers(h);
  f.Note("FlushFileBuffers %s", mine->name.c_str());
  return TRUE;
}

inline DWORD WINAPI FakeWin32::SetFilePointer(HANDLE h, LONG low, PLONG high, DWORD method) {
  FakeWin32& f = *current;
  Handle* mine = f.Find(h);
  if (!mine) return platform::win32::SystemApi().SetFilePointer(h, low, high, method);
  // Without a high part the system keeps to 32-bit places.
  int64_t distance = high ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<DWORD>(*high)) << 32) |
                                                 static_cast<DWORD>(low))
                          : static_cast<int64_t>(low);
  f.Note("SetFilePointer %s distance=%lld high=%s method=%s", mine->name.c_str(), static_cast<long long>(distance),
         high ? "given" : "none", method == FILE_BEGIN ? "FILE_BEGIN" : method == FILE_CURRENT ? "FILE_CURRENT" : "FILE_END");
  int64_t base = method == FILE_BEGIN ? 0 : static_cast<int64_t>(mine->pointer);
  int64_t target = base + distance;
  if (target < 0 || (!high && target > 0xFFFFFFFELL)) {
    ::SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  mine->pointer = static_cast<uint64_t>(target);
  if (high) *high = static_cast<LONG>(mine->pointer >> 32);
  ::SetLastError(NO_ERROR);
  return static_cast<DWORD>(mine->pointer);
}

inline UINT WINAPI FakeWin32::SetErrorMode(UINT mode) {
  FakeWin32& f = *current;
  f.Note("SetErrorMode %X", mode);
  UINT previous = f.error_mode_;
  f.error_mode_ = mode;
  return previous;
}

inline BOOL WINAPI FakeWin32::GetVersionExA(LPOSVERSIONINFOA version) {
  FakeWin32& f = *current;
  f.Note("GetVersionExA");
  version->dwMajorVersion = f.major_version;
  version->dwMinorVersion = 0;
  version->dwPlatformId = f.platform_id;
  return TRUE;
}

inline HMODULE FakeNtdll() { return reinterpret_cast<HMODULE>(0x6d00); }

inline HMODULE WINAPI FakeWin32::GetModuleHandleA(LPCSTR name) {
  FakeWin32& f = *current;
  f.Note("GetModuleHandleA %s", name);
  return std::string(name) == "ntdll.dll" ? FakeNtdll() : platform::win32::SystemApi().GetModuleHandleA(name);
}

inline FARPROC WINAPI FakeWin32::GetProcAddress(HMODULE module, LPCSTR name) {
  FakeWin32& f = *current;
  if (module != FakeNtdll()) return platform::win32::SystemApi().GetProcAddress(module, name);
  f.Note("GetProcAddress %s", name);
  std::string n = name;
  if (f.missing_procedures.count(n)) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* found = n == "NtOpenFile"             ? reinterpret_cast<void*>(NtOpenFile)
                : n == "NtClose"              ? reinterpret_cast<void*>(NtClose)
                : n == "RtlInitUnicodeString" ? reinterpret_cast<void*>(RtlInitUnicodeString)
                                              : nullptr;
  return reinterpret_cast<FARPROC>(found);
}

inline HANDLE WINAPI FakeWin32::OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) {
  FakeWin32& f = *current;
  f.Note("OpenMutexA access=%lX inherit=%d %s", access, inherit, name);
  if (!f.mutex_exists) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return f.NewHandle(Handle{std::string("mutex ") + name});
}

inline HANDLE WINAPI FakeWin32::CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name) {
  FakeWin32& f = *current;
  f.Note("CreateMutexA security=%s owned=%d %s", security ? "given" : "none", owned, name);
  if (f.create_mutex_error != 0) {
    ::SetLastError(f.create_mutex_error);
    return nullptr;
  }
  HANDLE h = f.NewHandle(Handle{std::string("mutex ") + name});
  ::SetLastError(f.mutex_made_meanwhile ? ERROR_ALREADY_EXISTS : NO_ERROR);
  return h;
}

inline BOOL WINAPI FakeWin32::GetFileInformationByHandle(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) {
  FakeWin32& f = *current;
  if (f.Find(h)) {  // a whole disk has no file information
    ::SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  BOOL ok = platform::win32::SystemApi().GetFileInformationByHandle(h, info);
  auto real = f.real_paths_.find(h);
  if (ok && real != f.real_paths_.end() && f.reparse_points.count(real->second)) {
    info->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  }
  return ok;
}

inline DWORD WINAPI FakeWin32::GetFileType(HANDLE h) {
  return current->Find(h) ? FILE_TYPE_DISK : platform::win32::SystemApi().GetFileType(h);
}

inline BOOL WINAPI FakeWin32::SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  FakeWin32& f = *current;
  f.Note("SetConsoleCtrlHandler add=%d", add);
  if (add) f.control_handlers.push_back(handler);
  return TRUE;
}

inline NTSTATUS NTAPI FakeWin32::NtOpenFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                            PIO_STATUS_BLOCK, ULONG share, ULONG options) {
  FakeWin32& f = *current;
  std::string path;
  const UNICODE_STRING* name = attributes->ObjectName;
  for (USHORT i = 0; i < name->Length / sizeof(WCHAR); ++i) path += static_cast<char>(name->Buffer[i]);
  f.Note("NtOpenFile %s access=%lX length=%lu root=%s attributes=%lX share=%lu options=%lu", path.c_str(), access,
         attributes->Length, attributes->RootDirectory ? "given" : "none", attributes->Attributes, share, options);
  if (f.open_status < 0) return f.open_status;
  Handle h{path};
  h.volume = true;
  *handle = f.NewHandle(h);
  return f.open_status;
}

inline NTSTATUS NTAPI FakeWin32::NtClose(HANDLE h) {
  FakeWin32& f = *current;
  Handle* mine = f.Find(h);
  f.Note("NtClose %s", mine ? mine->name.c_str() : "?");
  if (mine) f.handles_.erase(reinterpret_cast<uintptr_t>(h));
  return 0;
}

inline VOID NTAPI FakeWin32::RtlInitUnicodeString(PUNICODE_STRING target, PCWSTR source) {
  size_t n = 0;
  while (source[n]) ++n;
  target->Buffer = const_cast<PWSTR>(source);
  target->Length = static_cast<USHORT>(n * sizeof(WCHAR));
  target->MaximumLength = static_cast<USHORT>((n + 1) * sizeof(WCHAR));
}

inline CapturedStdout::CapturedStdout() : saved_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
  char folder[MAX_PATH], name[MAX_PATH];
  ::GetTempPathA(MAX_PATH, folder);
  ::GetTempFileNameA(folder, "out", 0, name);
  path_ = name;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  file_ = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_TEMPORARY, nullptr);
  ::SetStdHandle(STD_OUTPUT_HANDLE, file_);
}

inline CapturedStdout::~CapturedStdout() {
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved_);
  ::CloseHandle(file_);
  ::DeleteFileA(path_.c_str());
}

inline std::string CapturedStdout::Text() {
  std::string text;
  LARGE_INTEGER size{};
  ::GetFileSizeEx(file_, &size);
  text.resize(static_cast<size_t>(size.QuadPart));
  OVERLAPPED at{};
  DWORD got = 0;
  if (!text.empty()) ::ReadFile(file_, text.data(), static_cast<DWORD>(text.size()), &got, &at);
  text.resize(got);
  return text;
}

}  // namespace fixture
