// Local files in DOS form. The program names files the way Windows does
// (".\UP\oldver.ini", "C:\UP", "MEDIA.CFG"); files.cpp maps such names onto
// Linux paths, files_win32.cpp hands them to Windows as they are (Windows
// resolves drive letters, "." and ".." and ignores case itself), and
// text_file.cpp reads text files the way the C runtime's text mode does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

#ifndef _WIN32
// The folder that stands for a drive letter: $DRIVE_ROOT, else the first line
// of the file "drive.root" in the working directory, else "/".
std::string DriveRoot();
#endif

// Maps a DOS path onto a Linux path (on Windows: "/" becomes "\\", nothing
// else changes):
// - backslashes become "/"; "X:" and a leading backslash mean the drive root;
// - a leading "/" is a Linux absolute path; anything else is relative to the
//   working directory;
// - "." and ".." are folded; ".." never climbs above the drive root;
// - a component that does not exist with its exact case is replaced by the one
//   entry of its folder that matches it without regard to case, if there is
//   exactly one (names that are created keep the case they were given).
std::string MapDosPath(std::string_view dosPath);

// As MapDosPath, but refuses (nothing) a relative path whose ".." components
// climb above the working directory, so the result lies under the drive root or
// the working directory.
std::optional<std::string> MapContainedPath(std::string_view dosPath);

// True for a relative DOS path that stays below the working directory: no
// drive letter, no leading backslash or slash, and no ".." that climbs above
// it (not even to come back).
bool StaysInWorkingDirectory(std::string_view dosPath);

// Existence tests on DOS paths.
bool PathExists(std::string_view dosPath);
bool IsDirectory(std::string_view dosPath);

// Deletes a file; false with the last error set.
bool DeleteLocalFile(std::string_view dosPath);

// Creates one directory; false with the last error set (EEXIST, on Windows
// ERROR_ALREADY_EXISTS, when it exists).
bool CreateLocalDirectory(std::string_view dosPath);

// GetTempFileName(dir, prefix): creates a new empty file named prefix (first
// three characters) + four upper-case hex digits + ".TMP" in dir, exclusively,
// and returns its DOS path (dir + "\" + name). Nothing, with the last error
// set, when no name is free or the folder is not writable.
std::optional<std::string> CreateTempFile(std::string_view dir, std::string_view prefix);

// Opens a local file as a C stream (fopen's binary modes, "rb", "ab", ...);
// nothing, with the last error set, when that fails.
std::FILE* OpenLocalStream(std::string_view dosPath, const char* mode);

// A text file read or appended to in the C runtime's text mode: reading drops a
// carriage return that stands before a line feed; writing writes "\n" as is.
class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Opens for reading / for appending (created when missing). False with the
  // last error set.
  bool OpenRead(std::string_view dosPath);
  bool OpenAppend(std::string_view dosPath);

  // fgets semantics: reads at most buffer.size() - 1 characters, up to and
  // including a line feed, and terminates them with 0. Returns the number of
  // characters stored, or nothing at end of file (or when buffer is empty).
  std::optional<size_t> ReadLine(std::span<char> buffer);

  // Writes text; false with the last error set.
  bool Write(std::string_view text);

  // Closes the file; false with the last error set when that fails.
  bool Close();

 private:
  std::FILE* file_ = nullptr;
};

// A file read byte for byte, without text-mode conversion (ReadFile).
class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // Opens for reading. False with the last error set.
  bool OpenRead(std::string_view dosPath);
  // The file's size in bytes; nothing (last error set) when it cannot be read.
  std::optional<uint64_t> Size() const;
  // Reads into buffer until it is full or the file ends. Returns the number
  // of bytes read, or nothing (last error set) when reading fails.
  std::optional<size_t> Read(std::span<char> buffer);
  // Goes back to the first byte; false with the last error set.
  bool Rewind();
  // Closes the file; false with the last error set when that fails.
  bool Close();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;  // HANDLE
#else
  int fd_ = -1;
#endif
};

}  // namespace platform
