#include "platform/image_io.h"
#include "platform/image_io_parts.h"
#include "platform/wide_text.h"  // vxmp's, as media.cfg is read

#include <windows.h>
#include <aclapi.h>
#include <bcrypt.h>

#include <array>
#include <cctype>
#include <cstring>

#include <utility>

namespace imgforge::platform {

namespace {

// The errno values of the POSIX build, as Windows names them.
constexpr int kIsLink = 681;  // ERROR_STOPPED_ON_SYMLINK, which mingw's headers lack
constexpr int kNotFolder = ERROR_DIRECTORY;
constexpr int kNotRegular = ERROR_NOT_SUPPORTED;

HANDLE Win32(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
NativeHandle Native(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

int LastError() { return static_cast<int>(GetLastError()); }

// Seconds since 1970 of a FILETIME (100 ns since 1601).
int64_t UnixTime(int64_t fileTime) { return fileTime / 10000000 - 11644473600LL; }

int64_t UnixTime(const FILETIME& time) {
  return UnixTime(static_cast<int64_t>(uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime));
}

EntryType TypeOf(DWORD attributes) {
  // Every reparse point is a link here: a symbolic link, a junction or a mount point.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryType::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryType::Directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryType::Other;
  return EntryType::Regular;
}

// What an open handle is, as the handle itself says (no path looked at again).
struct HandleInfo {
  EntryType type = EntryType::Other;
  uint64_t size = 0;
  int64_t mtime = 0;
  FileId id;
};

int Inspect(HANDLE handle, HandleInfo* info) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  BY_HANDLE_FILE_INFORMATION file;
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
      !GetFileInformationByHandle(handle, &file)) {
    return LastError();
  }
  info->type = GetFileType(handle) == FILE_TYPE_DISK ? TypeOf(tag.FileAttributes | file.dwFileAttributes)
                                                      : EntryType::Other;
  info->size = uint64_t{file.nFileSizeHigh} << 32 | file.nFileSizeLow;
  info->mtime = UnixTime(file.ftLastWriteTime);
  info->id = {file.dwVolumeSerialNumber, uint64_t{file.nFileIndexHigh} << 32 | file.nFileIndexLow};
  return 0;
}

// The path of an open folder, as the system resolved it when it was opened
// ("\\?\C:\..."), so that no link on the way is looked up again.
std::wstring PathOf(NativeHandle folder) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(Win32(folder), path.data(), static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return L"";
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n + 1);
  }
}

std::wstring ChildPath(NativeHandle folder, const std::string& name) {
  std::wstring path = PathOf(folder);
  if (name == ".") return path;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + ::platform::WideText(name);
}

// Opens path itself, never what a reparse point there names; the share mode
// keeps the file (folder) from being written, renamed or deleted while it is
// open. wanted: the type it must be.
int OpenNoFollow(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                 EntryType wanted, HANDLE* handle, HandleInfo* info) {
  *handle = CreateFileW(path.c_str(), access, share, nullptr, disposition, flags | FILE_FLAG_OPEN_REPARSE_POINT,
                        nullptr);
  if (*handle == INVALID_HANDLE_VALUE) return LastError();
  int error = Inspect(*handle, info);
  if (error == 0 && info->type != wanted) {
    error = info->type == EntryType::Link ? kIsLink : wanted == EntryType::Directory ? kNotFolder : kNotRegular;
  }
  if (error != 0) {
    CloseHandle(*handle);
    *handle = INVALID_HANDLE_VALUE;
  }
  return error;
}

constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens a folder by path (links on the way followed), held so that nobody renames or
// removes it meanwhile; -1 with *error set.
NativeHandle OpenFolderPath(const std::string& path, int* error) {
  HANDLE handle = CreateFileW(::platform::WideText(path).c_str(), kFolderAccess, kFolderShare, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = LastError();
    return -1;
  }
  HandleInfo info;
  *error = Inspect(handle, &info);
  if (*error == 0 && info.type != EntryType::Directory) *error = kNotFolder;
  if (*error != 0) {
    CloseHandle(handle);
    return -1;
  }
  return Native(handle);
}

// A whole positional write, across short writes; *done counts what was
// written, also when it fails.
int WriteAll(NativeHandle handle, uint64_t offset, const uint8_t* data, size_t length, uint64_t* done = nullptr) {
  while (length > 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD want = length < (1u << 30) ? static_cast<DWORD>(length) : (1u << 30), wrote = 0;
    if (!WriteFile(Win32(handle), data, want, &wrote, &at)) return LastError();
    if (wrote == 0) return ERROR_WRITE_FAULT;
    data += wrote;
    offset += wrote;
    length -= wrote;
    if (done != nullptr) *done += wrote;
  }
  return 0;
}

}  // namespace

void CloseNative(NativeHandle& handle) {
  if (handle != -1) CloseHandle(Win32(handle));
  handle = -1;
}

std::string ErrorText(int error) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n > 0 ? ::platform::Utf8Text({text, n}) : "error " + std::to_string(error);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

std::optional<Folder> Folder::OpenPath(const std::string& path, int* error) {
  NativeHandle handle = OpenFolderPath(path, error);
  if (handle == -1) return std::nullopt;
  return Folder(handle);
}

std::optional<Folder> Folder::OpenChild(const std::string& name, int* error) const {
  HANDLE handle;
  HandleInfo info;
  *error = OpenNoFollow(ChildPath(fd_, name), kFolderAccess, kFolderShare, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                        EntryType::Directory, &handle, &info);
  if (*error != 0) return std::nullopt;
  return Folder(Native(handle));
}

std::optional<std::vector<FolderEntry>> Folder::List(int* error) const {
  BY_HANDLE_FILE_INFORMATION self;
  if (!GetFileInformationByHandle(Win32(fd_), &self)) {
    *error = LastError();
    return std::nullopt;
  }
  std::vector<FolderEntry> entries;
  std::vector<uint8_t> buffer(64 * 1024);
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;  // from the first entry again
  while (GetFileInformationByHandleEx(Win32(fd_), kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
    kind = FileIdBothDirectoryInfo;
    for (size_t at = 0;;) {
      auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      std::wstring_view wide(e->FileName, e->FileNameLength / sizeof(wchar_t));
      if (wide != L"." && wide != L"..") {
        entries.push_back({::platform::Utf8Text(wide), TypeOf(e->FileAttributes),
                           static_cast<uint64_t>(e->EndOfFile.QuadPart), UnixTime(e->LastWriteTime.QuadPart),
                           {self.dwVolumeSerialNumber, static_cast<uint64_t>(e->FileId.QuadPart)}});
      }
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }
  *error = LastError();
  if (*error != ERROR_NO_MORE_FILES) return std::nullopt;
  *error = 0;
  return entries;
}

int64_t Folder::ModificationTime() const {
  HandleInfo info;
  return Inspect(Win32(fd_), &info) == 0 ? info.mtime : 0;
}

std::optional<SourceFile> SourceFile::Open(const Folder& folder, const std::string& name, int* error) {
  // Shared for reading only: nobody writes the file while it goes onto the medium.
  HANDLE handle;
  HandleInfo info;
  *error = OpenNoFollow(ChildPath(folder.Descriptor(), name), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, EntryType::Regular, &handle, &info);
  if (*error != 0) return std::nullopt;
  SourceFile file;
  file.fd_ = Native(handle);
  file.size_ = info.size;
  file.id_ = info.id;
  return file;
}

int64_t SourceFile::Read(std::span<uint8_t> buffer, int* error) {
  DWORD want = buffer.size() < (1u << 30) ? static_cast<DWORD>(buffer.size()) : (1u << 30), got = 0;
  if (!ReadFile(Win32(fd_), buffer.data(), want, &got, nullptr)) {
    *error = LastError();
    return -1;
  }
  return got;
}

namespace {

// CON, NUL, COM1 ... name devices in every folder ("NUL.img" too) wherever a path is not
// given in the \\?\ form, which this unit uses: such a name is refused, never made a file.
bool IsDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$") {
    return true;
  }
  return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

// The folder and the name of path ("a\b.img": "a" and "b.img"; "C:\b.img": "C:\").
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) slash = path.size() >= 2 && path[1] == ':' ? 1 : std::string::npos;
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (slash == std::string::npos) {
    *folder = ".";
  } else {
    bool root = slash == 0 || path[slash] == ':' || path[slash - 1] == ':';
    *folder = path.substr(0, root ? slash + 1 : slash);
  }
}

// The image the console control handler removes, through its own handle: set and
// cleared under the lock, which the handler takes too; committed: the run is done, and
// an event no longer ends it.
struct MadeImage {
  CRITICAL_SECTION lock;
  HANDLE file = INVALID_HANDLE_VALUE;
  bool committed = false;
  EndCodes codes{};
  MadeImage() { InitializeCriticalSection(&lock); }
};
MadeImage& Made() {
  static MadeImage made;
  return made;
}

void RemoveByHandle(HANDLE file) {
  FILE_DISPOSITION_INFO gone = {TRUE};
  SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnControlEvent(DWORD event) {
  MadeImage& made = Made();
  EnterCriticalSection(&made.lock);
  if (made.committed) {
    LeaveCriticalSection(&made.lock);
    return TRUE;
  }
  if (made.file != INVALID_HANDLE_VALUE) RemoveByHandle(made.file);
  const char* text = event == CTRL_C_EVENT       ? "imgforge: ended by Ctrl+C; no image was made\n"
                     : event == CTRL_BREAK_EVENT ? "imgforge: ended by Ctrl+Break; no image was made\n"
                     : event == CTRL_CLOSE_EVENT ? "imgforge: ended as its console closed; no image was made\n"
                                                 : "imgforge: ended by the end of the session; no image was made\n";
  DWORD wrote = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(strlen(text)), &wrote, nullptr);
  int code = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? made.codes.interrupt
             : event == CTRL_CLOSE_EVENT                        ? made.codes.hangup
                                                                : made.codes.termination;
  // At once, as _exit on Linux: the other threads may be anywhere, in libisofs too.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  return TRUE;
}

// The token's information of kind (TokenUser, TokenOwner), or nothing.
std::vector<uint8_t> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<uint8_t> buffer(size);
  if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) buffer.clear();
  return buffer;
}

// Made by this user: owned by the user or by the token's owner of new files (the
// administrators' group for an elevated administrator).
bool OwnedByThisUser(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool mine = false;
  HANDLE token;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    std::vector<uint8_t> user = TokenInformation(token, TokenUser), owners = TokenInformation(token, TokenOwner);
    mine = (!user.empty() && EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid)) ||
           (!owners.empty() && EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(owners.data())->Owner));
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return mine;
}

// Removes the temporary files for name that a killed run left in folder: regular files
// of this owner with one link that no process has open (a running imgforge holds its own
// unshared until it is renamed or removed, so the exclusive open below fails on it).
void RemoveStaleTemporaries(NativeHandle folder, const std::string& name) {
  std::wstring pattern = ChildPath(folder, TemporaryPrefix(name) + "*");
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> stale;
  do {
    std::string entry = ::platform::Utf8Text(found.cFileName);
    if (IsTemporaryOf(entry, name)) stale.push_back(entry);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const std::string& entry : stale) {
    HANDLE file;
    HandleInfo info;
    if (OpenNoFollow(ChildPath(folder, entry), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES, 0, OPEN_EXISTING, 0,
                     EntryType::Regular, &file, &info) != 0) {
      continue;
    }
    BY_HANDLE_FILE_INFORMATION links;
    if (GetFileInformationByHandle(file, &links) && links.nNumberOfLinks == 1 && OwnedByThisUser(file)) {
      RemoveByHandle(file);
    }
    CloseHandle(file);
  }
}

}  // namespace

std::optional<ImageFile> ImageFile::Create(const std::string& path, int* error) {
  // "\\.\PhysicalDrive0" and the like are disks, not files.
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) {
    *error = kNotRegular;
    return std::nullopt;
  }
  ImageFile image;
  std::string folder;
  SplitPath(path, &folder, &image.name_);
  if (image.name_.empty() || image.name_ == "." || image.name_ == "..") {
    *error = kNotRegular;
    return std::nullopt;
  }
  if (IsDeviceName(image.name_)) {
    *error = kNotRegular;
    return std::nullopt;
  }
  image.folder_ = OpenFolderPath(folder, error);
  if (image.folder_ == -1) return std::nullopt;
  // The target stays as it is until Commit; it must be absent or a regular file.
  HANDLE target;
  HandleInfo info;
  *error = OpenNoFollow(ChildPath(image.folder_, image.name_), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, EntryType::Regular, &target, &info);
  if (*error == 0) {
    CloseHandle(target);
  } else if (*error != ERROR_FILE_NOT_FOUND) {
    return std::nullopt;
  }
  RemoveStaleTemporaries(image.folder_, image.name_);
  std::string temp;
  if ((*error = NewTemporaryName(image.name_, &temp)) != 0) return std::nullopt;
  // Made new, never through a link, and unshared: no one reads the half-made image, and
  // a next run sees that it is in use. DELETE: it goes through this handle.
  MadeImage& made = Made();
  EnterCriticalSection(&made.lock);
  HANDLE file = CreateFileW(ChildPath(image.folder_, temp).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || Inspect(file, &info) != 0) {
    *error = LastError();
    if (file != INVALID_HANDLE_VALUE) {
      RemoveByHandle(file);
      CloseHandle(file);
    }
    LeaveCriticalSection(&made.lock);
    return std::nullopt;
  }
  image.fd_ = Native(file);
  image.tempName_ = temp;
  image.id_ = info.id;
  made.file = file;
  LeaveCriticalSection(&made.lock);
  return image;
}

int ImageFile::SetSize(uint64_t bytes) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes);
  return SetFileInformationByHandle(Win32(fd_), FileEndOfFileInfo, &end, sizeof end) ? 0 : LastError();
}

int ImageFile::Write(uint64_t offset, std::span<const uint8_t> bytes, uint64_t* written) {
  uint64_t done = 0;
  int error = WriteAll(fd_, offset, bytes.data(), bytes.size(), &done);
  if (written != nullptr) *written = done;
  return error;
}

int ImageFile::Commit() {
  if (!FlushFileBuffers(Win32(fd_))) return LastError();
  // Renamed through its own handle over the target (a link there is replaced, not
  // followed); from here the run has done its work, and an event no longer ends it.
  std::wstring target = ChildPath(folder_, name_);
  std::vector<uint8_t> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  target.copy(rename->FileName, target.size());
  MadeImage& made = Made();
  EnterCriticalSection(&made.lock);
  if (!SetFileInformationByHandle(Win32(fd_), FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) {
    int error = LastError();
    LeaveCriticalSection(&made.lock);
    return error;
  }
  made.committed = true;
  made.file = INVALID_HANDLE_VALUE;
  LeaveCriticalSection(&made.lock);
  tempName_.clear();
  CloseNative(fd_);
  return 0;
}

void ImageFile::Remove() {
  if (!tempName_.empty()) {
    MadeImage& made = Made();
    EnterCriticalSection(&made.lock);
    RemoveByHandle(Win32(fd_));
    if (made.file == Win32(fd_)) made.file = INVALID_HANDLE_VALUE;
    LeaveCriticalSection(&made.lock);
    tempName_.clear();
  }
  CloseNative(fd_);
}

void EndRunOnSignals(const EndCodes& codes) {
  Made().codes = codes;
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

int RandomBytes(std::span<uint8_t> bytes) {
  NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                    BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  return BCRYPT_SUCCESS(status) ? 0 : ERROR_GEN_FAILURE;
}

}  // namespace imgforge::platform
