// The only part of imgforge that calls the operating system's file API: the
// source tree, read without following a symbolic link (on Windows: a reparse
// point) anywhere below the package folder, and the image file, written in
// place and removed again when the image fails. Failures come back as the
// system's error numbers (0 = none): errno values, on Windows those of
// GetLastError. image_io.cpp is the POSIX implementation, image_io_win32.cpp
// the Win32 one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace imgforge::platform {

// The system's text for an error number, in UTF-8, on one line.
std::string ErrorText(int error);

// The program's arguments, argv[0] first, in UTF-8 (on Windows taken from the
// wide command line, whatever the code page).
std::vector<std::string> ProgramArguments(int argc, char** argv);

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

// The image being written. Moves only; closes itself (but never removes).
class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile();
  ImageFile(ImageFile&& other) noexcept;
  ImageFile& operator=(ImageFile&& other) noexcept;

  // Creates path, or empties the regular file that is there. A link at path
  // is refused (ELOOP), as is anything that is not a regular file (EINVAL).
  static std::optional<ImageFile> Create(const std::string& path, int* error);

  // Sets the file's length; what was never written reads as zeros.
  int SetSize(uint64_t bytes);
  // Writes all of bytes at offset.
  int Write(uint64_t offset, std::span<const uint8_t> bytes);
  // Appends bytes at the end of what was appended so far.
  int Append(std::span<const uint8_t> bytes);
  // The bytes appended, up to the failure of the last Append.
  uint64_t Appended() const { return appendAt_; }

  enum class CopyResult { Copied, SourceShort, ReadFailed, WriteFailed };
  // Copies the first length bytes of source to offset. SourceShort: the file
  // ended before length bytes (it shrank since it was measured).
  CopyResult CopyFrom(SourceFile& source, uint64_t offset, uint64_t length, int* error);

  // Closes the file; the error of the close (a late write failure) or 0.
  int Close();
  // Removes the file this object created or emptied, when the path still
  // names it.
  void Remove();

 private:
  NativeHandle fd_ = -1;
  std::string path_;
  uint64_t device_ = 0, inode_ = 0;
  uint64_t appendAt_ = 0;
};

}  // namespace imgforge::platform
