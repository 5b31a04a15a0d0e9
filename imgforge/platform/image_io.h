// The only part of imgforge that calls the operating system: the source tree,
// read without following a symbolic link (on Windows: a reparse point) anywhere
// below the package folder; the image file, made as a temporary file beside its
// target and renamed over it only when it is whole and on the disk; the end of
// a run by a signal (on Windows: a console control event); and random numbers.
// Failures come back as the system's error numbers (0 = none): errno values,
// on Windows those of GetLastError. image_io.cpp is the POSIX implementation,
// image_io_win32.cpp the Win32 one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace imgforge::platform {

// The system's text for an error number, in UTF-8, on one line.
std::string ErrorText(int error);

// An open file: a file descriptor, on Windows a HANDLE; -1 for none.
using NativeHandle = intptr_t;

enum class EntryType { Directory, Regular, Link, Other };

// Which file an entry or an open file is, whatever name it has now.
struct FileId {
  uint64_t device = 0, inode = 0;
  bool operator==(const FileId&) const = default;
};

struct FolderEntry {
  std::string name;
  EntryType type = EntryType::Other;
  uint64_t size = 0;
  int64_t mtime = 0;  // seconds since 1970
  FileId id;
};

// An open folder. Moves only; closes itself.
class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;

  // Opens a folder by path; links in that path are the caller's choice and
  // are followed.
  static std::optional<Folder> OpenPath(const std::string& path, int* error);
  // Opens the child folder name; a link there is refused (ELOOP), a name that
  // is no folder gives ENOTDIR.
  std::optional<Folder> OpenChild(const std::string& name, int* error) const;
  // The entries but "." and "..", as they are (links not followed), in no
  // particular order.
  std::optional<std::vector<FolderEntry>> List(int* error) const;
  // The folder's own modification time.
  int64_t ModificationTime() const;

  NativeHandle Descriptor() const { return fd_; }

 private:
  explicit Folder(NativeHandle fd) : fd_(fd) {}
  NativeHandle fd_ = -1;
};

// A regular file of the source tree, opened for reading.
class SourceFile {
 public:
  SourceFile() = default;
  ~SourceFile();
  SourceFile(SourceFile&& other) noexcept;
  SourceFile& operator=(SourceFile&& other) noexcept;

  // Opens the file name of folder; a link there is refused (ELOOP), anything
  // but a regular file too (EINVAL).
  static std::optional<SourceFile> Open(const Folder& folder, const std::string& name, int* error);

  uint64_t Size() const { return size_; }
  FileId Id() const { return id_; }
  // Reads up to buffer.size() bytes; the count (0 at the end) or -1 with error set.
  int64_t Read(std::span<uint8_t> buffer, int* error);

  NativeHandle Descriptor() const { return fd_; }

 private:
  NativeHandle fd_ = -1;
  uint64_t size_ = 0;
  FileId id_;
};

// The image being written: a temporary file beside the target, which Commit
// renames over the target once it is whole and flushed, so that the target
// holds the old file or the whole image, never a part of one. Moves only; an
// image that was not committed is removed with its object.
class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile();
  ImageFile(ImageFile&& other) noexcept;
  ImageFile& operator=(ImageFile&& other) noexcept;

  // Starts the image that is to replace path, which must be absent or a
  // regular file (a link is refused with ELOOP, anything else with EINVAL)
  // and stays as it is until Commit. The temporary file is made new
  // (O_EXCL, never through a link) and locked while the image is made.
  // Temporary files for path that a killed run left behind are removed
  // first: only those of this program's naming, owner and kind that no
  // running process holds.
  static std::optional<ImageFile> Create(const std::string& path, int* error);

  // Sets the file's length; what was never written reads as zeros.
  int SetSize(uint64_t bytes);
  // Writes all of bytes at offset; *written (when given) counts the bytes
  // that were written, also when it fails. A large piece starts on its way
  // to the disk at once, so that Commit finds little left to flush.
  int Write(uint64_t offset, std::span<const uint8_t> bytes, uint64_t* written = nullptr);
  // Appends bytes at the end of what was appended so far, as Write.
  int Append(std::span<const uint8_t> bytes);
  // The bytes appended, up to the failure of the last Append.
  uint64_t Appended() const { return appendAt_; }

  // Flushes the image to the disk and renames it over the target; from then
  // on the end-of-run signals are held back, so a run that committed ends
  // as it would have without them. The error of the flush or the rename, or
  // 0; after an error the image is still the temporary file.
  int Commit();

 private:
  void Remove();

  NativeHandle fd_ = -1;
  NativeHandle folder_ = -1;  // the target's folder
  std::string name_, tempName_;
  FileId id_;
  uint64_t appendAt_ = 0;
};

// The exit codes of a run that a signal ended.
struct EndCodes {
  int hangup;       // SIGHUP: the terminal was closed
  int interrupt;    // SIGINT: Ctrl+C
  int termination;  // SIGTERM: asked to end (at shutdown, by kill)
};

// From now on SIGHUP, SIGINT and SIGTERM end the run at once: the image being
// made is removed, one line goes to standard error, and the process ends
// with the signal's code.
void EndRunOnSignals(const EndCodes& codes);

// Fills bytes with random bytes from the system.
int RandomBytes(std::span<uint8_t> bytes);

}  // namespace imgforge::platform
