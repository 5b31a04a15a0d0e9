/*
 * Does the same file work through the Win32 wide-character calls. Names have their slashes turned
 * and are widened just before the call, while the system does the folding and case matching. The
 * containment tests therefore read the text of the name themselves and do not consult the disk. A
 * BinaryFile holds one handle, with null meaning closed, and has to be opened before it is
 * measured, read or rewound.
 */
#include "platform/files.h"

#include "platform/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace platform {

namespace {

bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool HasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// A relative path whose ".." components climb above where it starts (even
// to come back).
bool ClimbsOut(std::string_view path) {
  // Counts how deep the path stands below its start: "a\..\..\b" goes 1, 0, -1 and is refused
  // there, before "b" could bring it back to 0.
  int depth = 0;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = std::find_if(path.begin() + static_cast<ptrdiff_t>(pos), path.end(), IsSlash) - path.begin();
    std::string_view part = path.substr(pos, end - pos);
    // Steps over the slash; after the last component this is size + 1, which ends the loop.
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return true;
  }
  return false;
}

// "C:x" is not relative here, though it has no slash after the colon; an empty path is.
bool IsRelative(std::string_view path) { return !HasDrive(path) && (path.empty() || !IsSlash(path[0])); }

DWORD Attributes(std::string_view dosPath) { return GetFileAttributesW(WideText(MapDosPath(dosPath)).c_str()); }

}  // namespace

// The system takes DOS paths as they are: it resolves drive letters, "." and
// ".." and ignores case itself.
std::string MapDosPath(std::string_view dosPath) {
  std::string path(dosPath);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  // An empty name means the working directory, which the system calls would not take from an empty
  // string.
  return path.empty() ? std::string(".") : path;
}

std::optional<std::string> MapContainedPath(std::string_view dosPath) {
  if (IsRelative(dosPath) && ClimbsOut(dosPath)) return std::nullopt;
  return MapDosPath(dosPath);
}

bool StaysInWorkingDirectory(std::string_view dosPath) { return IsRelative(dosPath) && !ClimbsOut(dosPath); }

bool PathExists(std::string_view dosPath) { return Attributes(dosPath) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(std::string_view dosPath) {
  // Fetched once and tested for failure first: INVALID_FILE_ATTRIBUTES has all bits set, so the
  // directory bit alone would make a missing file a directory.
  DWORD attributes = Attributes(dosPath);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool DeleteLocalFile(std::string_view dosPath) { return DeleteFileW(WideText(MapDosPath(dosPath)).c_str()) != FALSE; }

bool CreateLocalDirectory(std::string_view dosPath) {
  return CreateDirectoryW(WideText(MapDosPath(dosPath)).c_str(), nullptr) != FALSE;
}

// GetTempFileName itself: it makes the file (CREATE_NEW) and says its name,
// dir + "\" + the name.
std::optional<std::string> CreateTempFile(std::string_view dir, std::string_view prefix) {
  std::wstring name(MAX_PATH + 1, L'\0');
  if (GetTempFileNameW(WideText(MapDosPath(dir)).c_str(), WideText(prefix.substr(0, 3)).c_str(), 0, name.data()) == 0) {
    return std::nullopt;
  }
  // The buffer was sized for the longest result; cut at the terminator, or the padding zeros would
  // end up in the returned name.
  name.resize(wcslen(name.c_str()));
  return Utf8Text(name);
}

// The C runtime's open leaves the system's error as the last error.
std::FILE* OpenLocalStream(std::string_view dosPath, const char* mode) {
  return _wfopen(WideText(MapDosPath(dosPath)).c_str(), WideText(mode).c_str());
}

BinaryFile::~BinaryFile() { Close(); }

bool BinaryFile::OpenRead(std::string_view dosPath) {
  Close();
  // FILE_SHARE_READ lets others read the file meanwhile, but not open it for writing or deletion.
  HANDLE file = CreateFileW(WideText(MapDosPath(dosPath)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // The failure value is not null, so it must not reach handle_, where Close would take it for an
  // open file.
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = file;
  return true;
}

std::optional<uint64_t> BinaryFile::Size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(static_cast<HANDLE>(handle_), &size)) return std::nullopt;
  return static_cast<uint64_t>(size.QuadPart);
}

std::optional<size_t> BinaryFile::Read(std::span<char> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    // ReadFile counts in 32 bits, so a larger buffer is filled in pieces of at most 1 GiB.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(buffer.size() - done, 1u << 30));
    DWORD n = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), buffer.data() + done, chunk, &n, nullptr)) return std::nullopt;
    // Success with no bytes is the end of the file; done may then be short of the buffer, or 0.
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool BinaryFile::Rewind() {
  LARGE_INTEGER zero{};
  return SetFilePointerEx(static_cast<HANDLE>(handle_), zero, nullptr, FILE_BEGIN) != FALSE;
}

bool BinaryFile::Close() {
  if (handle_ == nullptr) return true;
  // The member is cleared before the handle is closed, so that even after a failure the destructor
  // does not close it again.
  return CloseHandle(std::exchange(handle_, nullptr)) != FALSE;
}

}  // namespace platform
