// The local file system as the units that are the same on every system see
// it (the command interpreter, the simulated drives, the reader of a sysfs
// tree): entries looked at without following a link or reparse point at the
// last place, files opened by handle, folders listed. local_fs.cpp is the
// POSIX unit, local_fs_win32.cpp the Win32 one. Paths are the system's own
// (no DOS mapping here).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform {

enum class EntryKind {
  kMissing,  // nothing of that name (or it cannot be looked at)
  kFile,     // a regular file
  kFolder,
  kLink,     // a symbolic link, or a reparse point on Windows
  kOther,    // a device, FIFO, socket, ...
};

struct Entry {
  EntryKind kind = EntryKind::kMissing;
  uint64_t size = 0;      // a file's bytes
  bool readOnly = false;  // nobody may write it (no write bit, or the read-only attribute)
};

// The entry path names itself; its link is a link. The last error is set
// when it is missing.
Entry EntryOf(const std::string& path);

// The names in a folder, without "." and "..", in no particular order;
// empty when it cannot be listed.
std::vector<std::string> FolderNames(const std::string& folder);

// The path with every link resolved ("/" separated on Linux; the system's
// final path on Windows); nothing when it does not exist.
std::optional<std::string> ResolvedPath(const std::string& path);

// True when both name the same existing file (through links).
bool SameFile(const std::string& a, const std::string& b);

// Removes a file (not a folder); creates one folder. False with the last
// error set.
bool RemoveFile(const std::string& path);
bool MakeFolder(const std::string& path);
// Gives to the last-access and last-write times of source (through links).
bool CopyFileTimes(const std::string& source, const std::string& target);

// An open file. Move-only; closes on destruction.
class LocalFile {
 public:
  enum Flags : unsigned {
    kRead = 1,
    kWrite = 2,
    kCreate = 4,      // made when missing (mode 0600 with kOwnOnly, else 0666 less the umask)
    kExclusive = 8,   // with kCreate: it must not exist
    kTruncate = 16,
    kAppend = 32,     // every write at the end
    kNoFollow = 64,   // a link or reparse point at the last place is refused
    kOwnOnly = 128,   // only a regular file of the user the program runs as, or of root
                      // (Windows: of the Administrators); implies kNoFollow
  };

  LocalFile() = default;
  ~LocalFile();
  LocalFile(LocalFile&& other) noexcept;
  LocalFile& operator=(LocalFile&& other) noexcept;
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  // Opens path; false with the last error set (a refused link or owner:
  // ELOOP or kErrorRefused on Linux, kErrorRefused on Windows). A FIFO or
  // device in a regular file's place never holds the open up.
  bool Open(const std::string& path, unsigned flags);
  bool IsOpen() const;
  // False with the last error set when closing fails; closed either way.
  bool Close();

  // Reads at offset until buffer is full or the file ends: the count.
  std::optional<size_t> ReadAt(uint64_t offset, std::span<char> buffer);
  // Sequential reads and writes from the current position (the end with
  // kAppend); Write writes all of data or fails.
  std::optional<size_t> Read(std::span<char> buffer);
  bool Write(std::span<const char> data);
  bool WriteAt(uint64_t offset, std::span<const char> data);
  // The whole file from its start.
  std::optional<std::string> ReadAll() {
    std::string text;
    std::array<char, 4096> buffer;
    for (;;) {
      std::optional<size_t> n = ReadAt(text.size(), buffer);
      if (!n) return std::nullopt;
      if (*n == 0) return text;
      text.append(buffer.data(), *n);
    }
  }
  std::optional<uint64_t> Size() const;
  bool Truncate(uint64_t size);
  // Hands the descriptor (Windows: the HANDLE) to the caller, who closes it.
#ifdef _WIN32
  void* Release() { return std::exchange(handle_, nullptr); }
#else
  int Release() { return std::exchange(fd_, -1); }
#endif

 private:
#ifdef _WIN32
  void* handle_ = nullptr;  // HANDLE; null when closed
#else
  int fd_ = -1;
#endif
};

}  // namespace platform
