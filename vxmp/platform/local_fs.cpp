#include "platform/local_fs.h"

#include "platform/posix_io.h"
#include "platform/system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

Entry FromStat(int rc, const struct stat& st) {
  Entry entry;
  if (rc != 0) {
    SetLastErrorFromErrno();
    return entry;
  }
  if (S_ISREG(st.st_mode)) {
    entry.kind = EntryKind::kFile;
  } else if (S_ISDIR(st.st_mode)) {
    entry.kind = EntryKind::kFolder;
  } else if (S_ISLNK(st.st_mode)) {
    entry.kind = EntryKind::kLink;
  } else {
    entry.kind = EntryKind::kOther;
  }
  entry.size = entry.kind == EntryKind::kFile ? static_cast<uint64_t>(st.st_size) : 0;
  entry.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return entry;
}

}  // namespace

Entry EntryOf(const std::string& path) {
  struct stat st;
  int rc = lstat(path.c_str(), &st);
  return FromStat(rc, st);
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(dir);
  return names;
}

std::optional<std::string> ResolvedPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  std::string resolved(real);
  std::free(real);
  return resolved;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) == 0) return true;
  SetLastErrorFromErrno();
  return false;
}

bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  SetLastErrorFromErrno();
  return false;
}

bool CopyFileTimes(const std::string& source, const std::string& target) {
  struct stat st;
  if (stat(source.c_str(), &st) != 0) return SetLastErrorFromErrno(), false;
  timespec times[2] = {st.st_atim, st.st_mtim};
  if (utimensat(AT_FDCWD, target.c_str(), times, 0) != 0) return SetLastErrorFromErrno(), false;
  return true;
}

// ---- LocalFile ----

LocalFile::~LocalFile() { Close(); }

LocalFile::LocalFile(LocalFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LocalFile& LocalFile::operator=(LocalFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool LocalFile::Open(const std::string& path, unsigned flags) {
  Close();
  bool own = (flags & kOwnOnly) != 0;
  int access = (flags & kRead) && (flags & kWrite) ? O_RDWR : (flags & kWrite) ? O_WRONLY : O_RDONLY;
  int mode = access | O_CLOEXEC | O_NONBLOCK;
  if (flags & kCreate) mode |= O_CREAT;
  if (flags & kExclusive) mode |= O_EXCL;
  if (flags & kAppend) mode |= O_APPEND;
  if (own || (flags & kNoFollow)) mode |= O_NOFOLLOW;
  int fd = open(path.c_str(), mode, own ? 0600 : 0666);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  struct stat st;
  if (own && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != geteuid() && st.st_uid != 0))) {
    close(fd);
    SetLastSystemError(kErrorRefused);
    return false;
  }
  // Blocking from here: the FIFO that could have held the open up was refused
  // above or is what the caller asked for.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  // Cut only once it is known to be the file it should be.
  if ((flags & kTruncate) && !Truncate(0)) {
    unsigned error = GetLastSystemError();
    Close();
    SetLastSystemError(error);
    return false;
  }
  return true;
}

bool LocalFile::IsOpen() const { return fd_ >= 0; }

bool LocalFile::Close() {
  if (fd_ < 0) return true;
  int rc = close(std::exchange(fd_, -1));
  if (rc != 0) return SetLastErrorFromErrno(), false;
  return true;
}

std::optional<size_t> LocalFile::ReadAt(uint64_t offset, std::span<char> buffer) {
  return ReadFully(fd_, buffer, offset);
}

std::optional<size_t> LocalFile::Read(std::span<char> buffer) {
  return ReadFully(fd_, buffer);
}

bool LocalFile::Write(std::span<const char> data) {
  return WriteFully(fd_, data);
}

bool LocalFile::WriteAt(uint64_t offset, std::span<const char> data) {
  return WriteFully(fd_, data, offset);
}

std::optional<uint64_t> LocalFile::Size() const {
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  return static_cast<uint64_t>(st.st_size);
}

bool LocalFile::Truncate(uint64_t size) {
  if (ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
  SetLastErrorFromErrno();
  return false;
}

}  // namespace platform
