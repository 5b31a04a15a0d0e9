#include "platform/local_fs.h"

#include "platform/system.h"
#include "platform/wide_text.h"

#include <windows.h>
#include <aclapi.h>

#include <utility>

namespace platform {

namespace {

Entry FromAttributes(DWORD attributes, uint64_t size) {
  Entry entry;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    entry.kind = EntryKind::kLink;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    entry.kind = EntryKind::kFolder;
  } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
    entry.kind = EntryKind::kOther;
  } else {
    entry.kind = EntryKind::kFile;
    entry.size = size;
  }
  entry.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return entry;
}

// An existing entry opened for its attributes alone, through links or not.
HANDLE OpenForInformation(const std::string& path, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(WideText(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, flags, nullptr);
}

// Whether the file's owner is the token's user or the Administrators.
bool OwnedByUs(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool ours = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    alignas(TOKEN_USER) BYTE buffer[256];
    DWORD length = 0;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length)) {
      ours = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) != FALSE;
    }
    CloseHandle(token);
  }
  if (!ours) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                 &administrators)) {
      ours = EqualSid(owner, administrators) != FALSE;
      FreeSid(administrators);
    }
  }
  LocalFree(descriptor);
  return ours;
}

// The final path without its "\\?\" prefix, in "/" form.
std::string PlainPath(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    path = L"\\\\" + path.substr(8);
  } else if (path.rfind(L"\\\\?\\", 0) == 0) {
    path = path.substr(4);
  }
  std::string plain = Utf8Text(path);
  for (char& c : plain) {
    if (c == '\\') c = '/';
  }
  return plain;
}

}  // namespace

Entry EntryOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(WideText(path).c_str(), GetFileExInfoStandard, &data)) return {};
  return FromAttributes(data.dwFileAttributes, (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::string pattern = (folder.empty() ? std::string(".") : folder) + "\\*";
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(WideText(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8Text(name));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

std::optional<std::string> ResolvedPath(const std::string& path) {
  HANDLE handle = OpenForInformation(path, true);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring final(32768, L'\0');
  DWORD n = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
  CloseHandle(handle);
  if (n == 0 || n >= final.size()) return std::nullopt;
  final.resize(n);
  return PlainPath(final);
}

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION info[2];
  const std::string* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    HANDLE handle = OpenForInformation(*paths[i], true);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BOOL ok = GetFileInformationByHandle(handle, &info[i]);
    CloseHandle(handle);
    if (!ok) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(WideText(path).c_str()) != FALSE; }

bool MakeFolder(const std::string& path) { return CreateDirectoryW(WideText(path).c_str(), nullptr) != FALSE; }

bool CopyFileTimes(const std::string& source, const std::string& target) {
  HANDLE from = OpenForInformation(source, true);
  if (from == INVALID_HANDLE_VALUE) return false;
  FILETIME access, write;
  BOOL got = GetFileTime(from, nullptr, &access, &write);
  CloseHandle(from);
  if (!got) return false;
  HANDLE to = CreateFileW(WideText(target).c_str(), FILE_WRITE_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (to == INVALID_HANDLE_VALUE) return false;
  BOOL set = SetFileTime(to, nullptr, &access, &write);
  CloseHandle(to);
  return set != FALSE;
}

// ---- LocalFile ----

LocalFile::~LocalFile() { Close(); }

LocalFile::LocalFile(LocalFile&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

LocalFile& LocalFile::operator=(LocalFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

bool LocalFile::Open(const std::string& path, unsigned flags) {
  Close();
  bool own = (flags & kOwnOnly) != 0;
  // Only appending: the system puts every write at the end.
  DWORD access = (flags & kRead) ? GENERIC_READ : 0;
  if (flags & kWrite) access |= (flags & kAppend) ? (FILE_APPEND_DATA | SYNCHRONIZE) : GENERIC_WRITE;
  access |= FILE_READ_ATTRIBUTES | (own ? READ_CONTROL : 0);  // what the checks below read
  DWORD disposition = OPEN_EXISTING;
  if ((flags & kCreate) && (flags & kExclusive)) {
    disposition = CREATE_NEW;
  } else if (flags & kCreate) {
    disposition = OPEN_ALWAYS;
  }
  DWORD attributes = FILE_ATTRIBUTE_NORMAL | ((own || (flags & kNoFollow)) ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle = CreateFileW(WideText(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, disposition, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool refused = !GetFileInformationByHandle(handle, &info) ||
                 ((own || (flags & kNoFollow)) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) ||
                 (own && ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(handle) != FILE_TYPE_DISK ||
                          !OwnedByUs(handle)));
  if (refused) {
    CloseHandle(handle);
    SetLastError(kErrorRefused);
    return false;
  }
  handle_ = handle;
  // Cut only once it is known to be the file it should be.
  if ((flags & kTruncate) && !Truncate(0)) {
    unsigned error = GetLastError();
    Close();
    SetLastError(error);
    return false;
  }
  return true;
}

bool LocalFile::IsOpen() const { return handle_ != nullptr; }

bool LocalFile::Close() {
  if (handle_ == nullptr) return true;
  return CloseHandle(std::exchange(handle_, nullptr)) != FALSE;
}

std::optional<size_t> LocalFile::ReadAt(uint64_t offset, std::span<char> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    OVERLAPPED at{};
    uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(buffer.size() - done, 1u << 30));
    DWORD n = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), buffer.data() + done, chunk, &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return std::nullopt;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

std::optional<size_t> LocalFile::Read(std::span<char> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(buffer.size() - done, 1u << 30));
    DWORD n = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), buffer.data() + done, chunk, &n, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      return std::nullopt;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool LocalFile::Write(std::span<const char> data) {
  for (size_t done = 0; done < data.size();) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), data.data() + done, chunk, &n, nullptr)) return false;
    if (n == 0) {
      SetLastError(kErrorNoSpace);
      return false;
    }
    done += n;
  }
  return true;
}

bool LocalFile::WriteAt(uint64_t offset, std::span<const char> data) {
  for (size_t done = 0; done < data.size();) {
    OVERLAPPED at{};
    uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), data.data() + done, chunk, &n, &at)) return false;
    if (n == 0) {
      SetLastError(kErrorNoSpace);
      return false;
    }
    done += n;
  }
  return true;
}

std::optional<uint64_t> LocalFile::Size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(static_cast<HANDLE>(handle_), &size)) return std::nullopt;
  return static_cast<uint64_t>(size.QuadPart);
}

bool LocalFile::Truncate(uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(static_cast<HANDLE>(handle_), FileEndOfFileInfo, &end, sizeof end) != FALSE;
}

}  // namespace platform
