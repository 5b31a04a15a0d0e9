#include "platform/image_io.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace imgforge::platform {

namespace {

void CloseDescriptor(NativeHandle& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

EntryType TypeOf(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISREG(mode)) return EntryType::Regular;
  if (S_ISLNK(mode)) return EntryType::Link;
  return EntryType::Other;
}

// A whole pwrite, across short writes and interruptions; *done counts what
// was written, also when it fails.
int WriteAll(int fd, uint64_t offset, const uint8_t* data, size_t length, uint64_t* done = nullptr) {
  while (length > 0) {
    ssize_t n = pwrite(fd, data, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<size_t>(n);
    if (done != nullptr) *done += static_cast<uint64_t>(n);
  }
  return 0;
}

}  // namespace

std::string ErrorText(int error) { return std::strerror(error); }

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

Folder::~Folder() { CloseDescriptor(fd_); }

Folder::Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    CloseDescriptor(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::optional<Folder> Folder::OpenPath(const std::string& path, int* error) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return std::nullopt;
  }
  return Folder(fd);
}

std::optional<Folder> Folder::OpenChild(const std::string& name, int* error) const {
  int fd = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return std::nullopt;
  }
  return Folder(fd);
}

std::optional<std::vector<FolderEntry>> Folder::List(int* error) const {
  int fd = dup(fd_);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) {
    *error = errno;
    if (fd >= 0) close(fd);
    return std::nullopt;
  }
  rewinddir(dir);
  std::vector<FolderEntry> entries;
  errno = 0;
  while (dirent* d = readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(fd_, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      *error = errno;
      closedir(dir);
      return std::nullopt;
    }
    entries.push_back({d->d_name, TypeOf(st.st_mode), static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec,
                       {st.st_dev, st.st_ino}});
    errno = 0;
  }
  *error = errno;
  closedir(dir);
  if (*error != 0) return std::nullopt;
  return entries;
}

int64_t Folder::ModificationTime() const {
  struct stat st;
  return fstat(fd_, &st) == 0 ? st.st_mtim.tv_sec : 0;
}

SourceFile::~SourceFile() { CloseDescriptor(fd_); }

SourceFile::SourceFile(SourceFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), id_(other.id_) {}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
  if (this != &other) {
    CloseDescriptor(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    id_ = other.id_;
  }
  return *this;
}

std::optional<SourceFile> SourceFile::Open(const Folder& folder, const std::string& name, int* error) {
  // O_NONBLOCK: a FIFO planted in the file's place must not hang the open.
  int fd = openat(folder.Descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return std::nullopt;
  }
  struct stat st;
  int rc = fstat(fd, &st);
  if (rc != 0 || !S_ISREG(st.st_mode)) {
    *error = rc != 0 ? errno : EINVAL;
    close(fd);
    return std::nullopt;
  }
  SourceFile file;
  file.fd_ = fd;
  file.size_ = static_cast<uint64_t>(st.st_size);
  file.id_ = {st.st_dev, st.st_ino};
  return file;
}

int64_t SourceFile::Read(std::span<uint8_t> buffer, int* error) {
  for (;;) {
    ssize_t n = read(fd_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *error = errno;
    return n;
  }
}

ImageFile::~ImageFile() { CloseDescriptor(fd_); }

ImageFile::ImageFile(ImageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      device_(other.device_),
      inode_(other.inode_),
      appendAt_(other.appendAt_) {}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept {
  if (this != &other) {
    CloseDescriptor(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    device_ = other.device_;
    inode_ = other.inode_;
    appendAt_ = other.appendAt_;
  }
  return *this;
}

std::optional<ImageFile> ImageFile::Create(const std::string& path, int* error) {
  // Not O_TRUNC: only a regular file, once it is known to be one, is emptied.
  // A new file is not truncated at all: ext4 takes a file truncated to
  // nothing for one being replaced and writes it back when it is closed,
  // which makes the close wait for the whole image to reach the disk.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = errno;
    return std::nullopt;
  }
  struct stat st;
  int rc = fstat(fd, &st);
  if (rc != 0 || !S_ISREG(st.st_mode)) {
    *error = rc != 0 ? errno : EINVAL;
    close(fd);
    return std::nullopt;
  }
  if (st.st_size != 0 && ftruncate(fd, 0) != 0) {
    *error = errno;
    close(fd);
    return std::nullopt;
  }
  ImageFile image;
  image.fd_ = fd;
  image.path_ = path;
  image.device_ = st.st_dev;
  image.inode_ = st.st_ino;
  return image;
}

int ImageFile::SetSize(uint64_t bytes) {
  return ftruncate(fd_, static_cast<off_t>(bytes)) == 0 ? 0 : errno;
}

int ImageFile::Write(uint64_t offset, std::span<const uint8_t> bytes) {
  return WriteAll(fd_, offset, bytes.data(), bytes.size());
}

int ImageFile::Append(std::span<const uint8_t> bytes) {
  return WriteAll(fd_, appendAt_, bytes.data(), bytes.size(), &appendAt_);
}

ImageFile::CopyResult ImageFile::CopyFrom(SourceFile& source, uint64_t offset, uint64_t length, int* error) {
  // In the kernel where it can (no copy through this process); by read and
  // write where the two file systems do not support that.
  loff_t in = 0, out = static_cast<loff_t>(offset);
  while (length > 0) {
    ssize_t n = copy_file_range(source.Descriptor(), &in, fd_, &out, length, 0);
    if (n > 0) {
      length -= static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return CopyResult::SourceShort;
    if (errno == EINTR) continue;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
      *error = errno;
      return CopyResult::WriteFailed;
    }
    break;  // EXDEV, EINVAL, EOPNOTSUPP ...: the plain way from here on
  }
  if (length == 0) return CopyResult::Copied;
  if (lseek(source.Descriptor(), in, SEEK_SET) < 0) {
    *error = errno;
    return CopyResult::ReadFailed;
  }
  std::vector<uint8_t> buffer(1 << 20);
  uint64_t at = static_cast<uint64_t>(out);
  while (length > 0) {
    size_t want = length < buffer.size() ? static_cast<size_t>(length) : buffer.size();
    int64_t n = source.Read(std::span(buffer.data(), want), error);
    if (n < 0) return CopyResult::ReadFailed;
    if (n == 0) return CopyResult::SourceShort;
    if ((*error = WriteAll(fd_, at, buffer.data(), static_cast<size_t>(n))) != 0) return CopyResult::WriteFailed;
    at += static_cast<uint64_t>(n);
    length -= static_cast<uint64_t>(n);
  }
  return CopyResult::Copied;
}

int ImageFile::Close() {
  if (fd_ < 0) return 0;
  int rc = close(fd_);
  fd_ = -1;
  return rc == 0 ? 0 : errno;
}

void ImageFile::Remove() {
  Close();
  struct stat st;
  if (!path_.empty() && lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
    unlink(path_.c_str());
  }
  path_.clear();
}

}  // namespace imgforge::platform
