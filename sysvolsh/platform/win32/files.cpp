// Local files on Windows: Win32 handles behind the C runtime's descriptors, the C library's
// error numbers, folder listings through FindFirstFileA / FindNextFileA and file times
// through GetFileTime / SetFileTime.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform.h"
#include "platform/win32/win32_api.h"

namespace platform {

namespace {

using win32::Calls;

// The C runtime's meaning of a system error, for the local-file calls' callers.
int ErrnoOf(DWORD failure) {
  switch (failure) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
  }
  return EINVAL;
}

int Fail(int* error, int number) {
  if (error) *error = number;
  return -1;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// The handle as a C runtime descriptor, which CloseFile closes with it.
int Adopt(HANDLE handle, int flags, int* error) {
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    Calls().CloseHandle(handle);
    return Fail(error, EMFILE);
  }
  return fd;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens or creates a file for writing without following a reparse point (a symbolic link or
// a junction) in the last place of the path: one found there is refused with ELOOP.
HANDLE OpenUnfollowed(const std::string& path, DWORD access, DWORD disposition, int* error) {
  HANDLE handle = Calls().CreateFileA(path.c_str(), access | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Fail(error, ErrnoOf(::GetLastError()));
    return handle;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (Calls().GetFileType(handle) == FILE_TYPE_DISK && Calls().GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    Calls().CloseHandle(handle);
    Fail(error, ELOOP);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// A file of the disk (not a device, a pipe or a folder) opened for writing is emptied.
bool Truncate(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (Calls().GetFileType(handle) != FILE_TYPE_DISK || !Calls().GetFileInformationByHandle(handle, &info)) return true;
  return ::SetEndOfFile(handle) != 0;
}

enum class Kind { kNone, kFile, kFolder, kOther };

// What the name leads to, links followed, looked at through a handle with no access rights
// (nothing is read, a FIFO is not waited for); *info receives what the system tells of it. A
// device or a pipe tells no file information; the type is asked too where a device must be
// told from a file for certain (wine reads a file's first bytes to answer it, which moves
// the file's last-access time).
Kind LookUp(const std::string& path, BY_HANDLE_FILE_INFORMATION* info, bool ask_type) {
  HANDLE handle = Calls().CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Kind::kNone;
  Kind kind = Kind::kOther;
  if (Calls().GetFileInformationByHandle(handle, info) && (!ask_type || Calls().GetFileType(handle) == FILE_TYPE_DISK)) {
    kind = (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::kFolder : Kind::kFile;
  }
  Calls().CloseHandle(handle);
  return kind;
}

Kind KindOf(const std::string& path, bool ask_type) {
  BY_HANDLE_FILE_INFORMATION info;
  return LookUp(path, &info, ask_type);
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// FILETIME counts 100 ns from 1601; the stamps count from 1970.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

FileTimes::Stamp StampOf(const FILETIME& time) {
  int64_t ticks = static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
  return {ticks / kTicksPerSecond - kSecondsFrom1601To1970, (ticks % kTicksPerSecond) * 100};
}

FILETIME FileTimeOf(const FileTimes::Stamp& stamp) {
  uint64_t ticks = static_cast<uint64_t>((stamp.seconds + kSecondsFrom1601To1970) * kTicksPerSecond + stamp.nanoseconds / 100);
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

// The entries of a folder ("." and ".." left out); false when it cannot be read.
bool ListFolder(const std::string& folder, std::vector<WIN32_FIND_DATAA>* entries) {
  std::string pattern = folder.empty() ? "." : folder;
  if (pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':') pattern += '\\';
  WIN32_FIND_DATAA data;
  HANDLE search = ::FindFirstFileA((pattern + "*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::string name = data.cFileName;
    if (name != "." && name != "..") entries->push_back(data);
  } while (::FindNextFileA(search, &data));
  ::FindClose(search);
  return true;
}

}  // namespace

void CloseFile(int fd) {
  if (fd >= 0) ::_close(fd);
}

long ReadAt(int fd, uint64_t offset, uint8_t* buffer, size_t length, int* error) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (::ReadFile(HandleOf(fd), buffer, static_cast<DWORD>(length), &got, &at)) return static_cast<long>(got);
  DWORD failure = ::GetLastError();
  if (failure == ERROR_HANDLE_EOF || failure == ERROR_BROKEN_PIPE) return 0;
  return Fail(error, ErrnoOf(failure));
}

long WriteAt(int fd, uint64_t offset, const uint8_t* buffer, size_t length, int* error) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD put = 0;
  if (::WriteFile(HandleOf(fd), buffer, static_cast<DWORD>(length), &put, &at)) return static_cast<long>(put);
  return Fail(error, ErrnoOf(::GetLastError()));
}

int OpenForReading(const std::string& path, int* error, uint64_t* size) {
  // A device, a pipe or a folder is never opened for reading: its reads may wait or never end.
  BY_HANDLE_FILE_INFORMATION looked;
  Kind kind = LookUp(path, &looked, true);
  if (kind == Kind::kNone) return Fail(error, ErrnoOf(::GetLastError()));
  if (kind != Kind::kFile) return Fail(error, kNotRegularFile);
  HANDLE handle = Calls().CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail(error, ErrnoOf(::GetLastError()));
  // Still the file looked at: nothing else has taken its name since.
  BY_HANDLE_FILE_INFORMATION opened;
  if (!Calls().GetFileInformationByHandle(handle, &opened) || !SameFile(opened, looked) ||
      (opened.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Calls().CloseHandle(handle);
    return Fail(error, kNotRegularFile);
  }
  if (size) *size = (uint64_t{opened.nFileSizeHigh} << 32) | opened.nFileSizeLow;
  return Adopt(handle, _O_RDONLY, error);
}

int CreateForWriting(const std::string& path, int* error) {
  HANDLE handle = OpenUnfollowed(path, GENERIC_WRITE, OPEN_ALWAYS, error);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  if (!Truncate(handle)) {
    DWORD failure = ::GetLastError();
    Calls().CloseHandle(handle);
    return Fail(error, ErrnoOf(failure));
  }
  return Adopt(handle, _O_WRONLY, error);
}

int CreateExclusive(const std::string& path, int* error) {
  HANDLE handle = OpenUnfollowed(path, GENERIC_WRITE, CREATE_NEW, error);
  return handle == INVALID_HANDLE_VALUE ? -1 : Adopt(handle, _O_WRONLY, error);
}

int OpenForAppending(const std::string& path, int* error) {
  // Append access alone: every write lands at the end.
  HANDLE handle = OpenUnfollowed(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, error);
  return handle == INVALID_HANDLE_VALUE ? -1 : Adopt(handle, _O_WRONLY | _O_APPEND, error);
}

bool NameTaken(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
bool PathExists(const std::string& path) { return KindOf(path, false) != Kind::kNone; }
bool IsDirectory(const std::string& path) { return KindOf(path, false) == Kind::kFolder; }
bool IsRegularFile(const std::string& path) { return KindOf(path, true) == Kind::kFile; }
bool RemoveFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }

bool CreateEmptyFile(const std::string& path) {
  int fd = CreateForWriting(path, nullptr);
  CloseFile(fd);
  return fd >= 0;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t length, int* error) {
  HANDLE handle = HandleOf(fd);
  size_t done = 0;
  while (done < length) {
    DWORD put = 0;
    DWORD piece = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30));
    if (!::WriteFile(handle, bytes + done, piece, &put, nullptr) || put == 0) {
      if (error) *error = put == 0 && ::GetLastError() == NO_ERROR ? ENOSPC : ErrnoOf(::GetLastError());
      return false;
    }
    done += put;
  }
  return true;
}

bool AppendToFile(const std::string& path, const std::string& text) {
  int fd = OpenForAppending(path, nullptr);
  if (fd < 0) return false;
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  bool written = WriteAll(fd, reinterpret_cast<const uint8_t*>(lines.data()), lines.size(), nullptr);
  CloseFile(fd);
  return written;
}

bool ListDirectory(const std::string& path, std::vector<std::string>* names) {
  std::vector<WIN32_FIND_DATAA> entries;
  if (!ListFolder(path, &entries)) return false;
  for (const WIN32_FIND_DATAA& e : entries) names->push_back(e.cFileName);
  return true;
}

bool FindLocalEntries(const std::string& folder, const std::string& pattern, std::vector<LocalEntry>* found) {
  std::vector<WIN32_FIND_DATAA> entries;
  if (!ListFolder(folder, &entries)) return false;
  std::vector<LocalEntry> matching;
  for (const WIN32_FIND_DATAA& e : entries) {
    if (MatchesDosWildcard(e.cFileName, pattern)) {
      matching.push_back(LocalEntry{e.cFileName, (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    }
  }
  std::sort(matching.begin(), matching.end(),
            [](const LocalEntry& a, const LocalEntry& b) { return LocalNameBefore(a.name, b.name); });
  found->insert(found->end(), matching.begin(), matching.end());
  return true;
}

std::string WorkingDirectory() {
  std::string folder(MAX_PATH, '\0');
  DWORD length = ::GetCurrentDirectoryA(static_cast<DWORD>(folder.size()), folder.data());
  if (length > folder.size()) {
    folder.resize(length);
    length = ::GetCurrentDirectoryA(length, folder.data());
  }
  if (length == 0) return ".";
  folder.resize(length);
  return folder;
}

std::string DefaultLogPath() {
  std::string folder = WorkingDirectory();
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();  // a drive's root
  return folder + "\\sysvolsh.log";
}

bool GetFileTimes(const std::string& path, FileTimes* times) {
  HANDLE handle = Calls().CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILETIME creation, access, write;
  bool ok = ::GetFileTime(handle, &creation, &access, &write) != 0;
  Calls().CloseHandle(handle);
  if (ok) *times = FileTimes{StampOf(creation), StampOf(access), StampOf(write)};
  return ok;
}

bool SetFileTimes(const std::string& path, const FileTimes& times) {
  HANDLE handle = OpenUnfollowed(path, FILE_WRITE_ATTRIBUTES, OPEN_EXISTING, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILETIME creation = FileTimeOf(times.creation), access = FileTimeOf(times.access), write = FileTimeOf(times.write);
  bool ok = ::SetFileTime(handle, &creation, &access, &write) != 0;
  Calls().CloseHandle(handle);
  return ok;
}

}  // namespace platform
