#include "platform/image_io.h"
#include "platform/wide_text.h"  // vxmp's, as media.cfg is read

#include <windows.h>
#include <shellapi.h>

#include <utility>

namespace imgforge::platform {

namespace {

// The errno values of the POSIX build, as Windows names them.
constexpr int kIsLink = 681;  // ERROR_STOPPED_ON_SYMLINK, which mingw's headers lack
constexpr int kNotFolder = ERROR_DIRECTORY;
constexpr int kNotRegular = ERROR_NOT_SUPPORTED;

HANDLE Win32(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
NativeHandle Native(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

void CloseNative(NativeHandle& handle) {
  if (handle != -1) CloseHandle(Win32(handle));
  handle = -1;
}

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
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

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

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(::platform::Utf8Text(wide[i]));
  LocalFree(wide);
  return args;
}

Folder::~Folder() { CloseNative(fd_); }

Folder::Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    CloseNative(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::optional<Folder> Folder::OpenPath(const std::string& path, int* error) {
  HANDLE handle = CreateFileW(::platform::WideText(path).c_str(), kFolderAccess, kFolderShare, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = LastError();
    return std::nullopt;
  }
  HandleInfo info;
  *error = Inspect(handle, &info);
  if (*error == 0 && info.type != EntryType::Directory) *error = kNotFolder;
  if (*error != 0) {
    CloseHandle(handle);
    return std::nullopt;
  }
  return Folder(Native(handle));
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

SourceFile::~SourceFile() { CloseNative(fd_); }

SourceFile::SourceFile(SourceFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), id_(other.id_) {}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
  if (this != &other) {
    CloseNative(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    id_ = other.id_;
  }
  return *this;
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

ImageFile::~ImageFile() { CloseNative(fd_); }

ImageFile::ImageFile(ImageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      device_(other.device_),
      inode_(other.inode_),
      appendAt_(other.appendAt_) {}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept {
  if (this != &other) {
    CloseNative(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    device_ = other.device_;
    inode_ = other.inode_;
    appendAt_ = other.appendAt_;
  }
  return *this;
}

std::optional<ImageFile> ImageFile::Create(const std::string& path, int* error) {
  // "\\.\PhysicalDrive0" and the like are disks, not files, though the system
  // says FILE_TYPE_DISK for both.
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) {
    *error = kNotRegular;
    return std::nullopt;
  }
  // Not shared: nobody reads a half-made image. DELETE: a failed image is
  // removed through this handle, whatever its name names by then.
  HANDLE handle;
  HandleInfo info;
  *error = OpenNoFollow(::platform::WideText(path), GENERIC_READ | GENERIC_WRITE | DELETE, 0, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        EntryType::Regular, &handle, &info);
  if (*error != 0) return std::nullopt;
  ImageFile image;
  image.fd_ = Native(handle);
  image.path_ = path;
  image.device_ = info.id.device;
  image.inode_ = info.id.inode;
  // Only a regular file, once it is known to be one, is emptied.
  if (info.size != 0 && (*error = image.SetSize(0)) != 0) return std::nullopt;
  return image;
}

int ImageFile::SetSize(uint64_t bytes) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes);
  return SetFileInformationByHandle(Win32(fd_), FileEndOfFileInfo, &end, sizeof end) ? 0 : LastError();
}

int ImageFile::Write(uint64_t offset, std::span<const uint8_t> bytes) {
  return WriteAll(fd_, offset, bytes.data(), bytes.size());
}

int ImageFile::Append(std::span<const uint8_t> bytes) {
  return WriteAll(fd_, appendAt_, bytes.data(), bytes.size(), &appendAt_);
}

ImageFile::CopyResult ImageFile::CopyFrom(SourceFile& source, uint64_t offset, uint64_t length, int* error) {
  std::vector<uint8_t> buffer(1 << 20);
  while (length > 0) {
    size_t want = length < buffer.size() ? static_cast<size_t>(length) : buffer.size();
    int64_t n = source.Read(std::span(buffer.data(), want), error);
    if (n < 0) return CopyResult::ReadFailed;
    if (n == 0) return CopyResult::SourceShort;
    if ((*error = WriteAll(fd_, offset, buffer.data(), static_cast<size_t>(n))) != 0) return CopyResult::WriteFailed;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<uint64_t>(n);
  }
  return CopyResult::Copied;
}

int ImageFile::Close() {
  if (fd_ == -1) return 0;
  BOOL closed = CloseHandle(Win32(fd_));
  fd_ = -1;
  return closed ? 0 : LastError();
}

void ImageFile::Remove() {
  if (path_.empty()) return;
  // Closed already: opened again by its name, and removed only when it is still the file
  // that was made.
  if (fd_ == -1) {
    HANDLE handle;
    HandleInfo info;
    if (OpenNoFollow(::platform::WideText(path_), DELETE | FILE_READ_ATTRIBUTES, 0, OPEN_EXISTING, 0, EntryType::Regular, &handle,
                     &info) != 0) {
      path_.clear();
      return;
    }
    fd_ = Native(handle);
    if (info.id.device != device_ || info.id.inode != inode_) {
      Close();
      path_.clear();
      return;
    }
  }
  FILE_DISPOSITION_INFO gone = {TRUE};
  SetFileInformationByHandle(Win32(fd_), FileDispositionInfo, &gone, sizeof gone);
  Close();
  path_.clear();
}

}  // namespace imgforge::platform
