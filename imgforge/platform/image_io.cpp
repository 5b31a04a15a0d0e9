#include "platform/image_io.h"
#include "platform/image_io_parts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace imgforge::platform {

namespace {

EntryType TypeOf(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISREG(mode)) return EntryType::Regular;
  if (S_ISLNK(mode)) return EntryType::Link;
  return EntryType::Other;
}

// A whole pwrite, across short writes and interruptions; *done counts what
// was written, also when it fails.
int WriteAll(int fd, uint64_t offset, const uint8_t* data, size_t length, uint64_t* done = nullptr) {
  // A pwrite may store less than asked: of 100 bytes, 60 written leaves the loop to write 40 at
  // offset + 60. A return of 0 becomes EIO, as it would otherwise loop forever.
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

void CloseNative(NativeHandle& fd) {
  if (fd >= 0) close(static_cast<int>(fd));
  fd = -1;
}

std::string ErrorText(int error) { return std::strerror(error); }

std::optional<Folder> Folder::OpenPath(const std::string& path, int* error) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return std::nullopt;
  }
  return Folder(fd);
}

std::optional<Folder> Folder::OpenChild(const std::string& name, int* error) const {
  // O_NOFOLLOW guards the last path component alone, so name must be a single component.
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

namespace {

// The image the signal handler removes: set and cleared only while the
// signals are held back, read by the handler alone otherwise.
struct MadeImage {
  volatile sig_atomic_t armed = 0;
  int folder = -1;
  std::array<char, NAME_MAX + 1> name{};
  dev_t device = 0;
  ino_t inode = 0;
};
MadeImage madeImage;
EndCodes endCodes{};

void Arm(int folder, const std::string& name, const struct stat& st) {
  madeImage.folder = folder;
  name.copy(madeImage.name.data(), madeImage.name.size() - 1);
  madeImage.name[std::min(name.size(), madeImage.name.size() - 1)] = '\0';
  madeImage.device = st.st_dev;
  madeImage.inode = st.st_ino;
  madeImage.armed = 1;
}

void Disarm() { madeImage.armed = 0; }

void HoldSignals(bool hold) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&set, sig);
  pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void WriteText(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

// Runs on whichever thread the signal meets (libisofs has one of its own, the
// kernel may be in a long copy), so it does the whole end itself, with calls
// that are safe in a handler: the temporary file goes when the name still
// names it.
void OnEndSignal(int sig) {
  if (madeImage.armed) {
    struct stat st;
    if (fstatat(madeImage.folder, madeImage.name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == madeImage.device && st.st_ino == madeImage.inode) {
      unlinkat(madeImage.folder, madeImage.name.data(), 0);
    }
  }
  WriteText(sig == SIGHUP ? "imgforge: ended by SIGHUP; no image was made\n"
            : sig == SIGINT ? "imgforge: ended by SIGINT; no image was made\n"
                            : "imgforge: ended by SIGTERM; no image was made\n");
  _exit(sig == SIGHUP ? endCodes.hangup : sig == SIGINT ? endCodes.interrupt : endCodes.termination);
}

// Removes the temporary files for name that a killed run left in folder:
// regular files of this owner with one link, which no process holds locked
// (a running imgforge holds its own until it is renamed or removed).
void RemoveStaleTemporaries(int folder, const std::string& name) {
  int listFd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listFd < 0 ? nullptr : fdopendir(listFd);
  if (dir == nullptr) {
    if (listFd >= 0) close(listFd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* d = readdir(dir)) {
    if (IsTemporaryOf(d->d_name, name)) stale.emplace_back(d->d_name);
  }
  closedir(dir);
  for (const std::string& entry : stale) {
    struct stat before, opened;
    if (fstatat(folder, entry.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode) ||
        before.st_uid != geteuid() || before.st_nlink != 1) {
      continue;
    }
    int fd = openat(folder, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    if (fstat(fd, &opened) == 0 && opened.st_dev == before.st_dev && opened.st_ino == before.st_ino &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat now;
      if (fstatat(folder, entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == opened.st_dev &&
          now.st_ino == opened.st_ino) {
        unlinkat(folder, entry.c_str(), 0);
      }
    }
    close(fd);
  }
}

// The folder and the name of path ("a/b.img": "a" and "b.img").
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  size_t slash = path.find_last_of('/');
  *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<ImageFile> ImageFile::Create(const std::string& path, int* error) {
  ImageFile image;
  std::string folder;
  SplitPath(path, &folder, &image.name_);
  if (image.name_.empty() || image.name_ == "." || image.name_ == "..") {
    *error = EISDIR;
    return std::nullopt;
  }
  image.folder_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (image.folder_ < 0) {
    *error = errno;
    return std::nullopt;
  }
  struct stat st;
  if (fstatat(image.folder_, image.name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *error = S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
      return std::nullopt;
    }
  } else if (errno != ENOENT) {
    *error = errno;
    return std::nullopt;
  }
  RemoveStaleTemporaries(image.folder_, image.name_);
  std::string temp;
  if ((*error = NewTemporaryName(image.name_, &temp)) != 0) return std::nullopt;
  // Held back until the handler knows the file, so that a signal never
  // leaves it behind.
  HoldSignals(true);
  image.fd_ = openat(image.folder_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (image.fd_ < 0 || fstat(image.fd_, &st) != 0 || flock(image.fd_, LOCK_EX | LOCK_NB) != 0) {
    *error = errno;
    if (image.fd_ >= 0) unlinkat(image.folder_, temp.c_str(), 0);
    HoldSignals(false);
    return std::nullopt;
  }
  image.tempName_ = temp;
  image.id_ = {st.st_dev, st.st_ino};
  Arm(image.folder_, temp, st);
  HoldSignals(false);
  return image;
}

// Can shorten as well as extend, and leaves the append position unchanged, as Write does.
int ImageFile::SetSize(uint64_t bytes) {
  return ftruncate(fd_, static_cast<off_t>(bytes)) == 0 ? 0 : errno;
}

// A piece this large goes to the disk while the next ones are made.
constexpr size_t kWriteBackBytes = 1 << 20;

int ImageFile::Write(uint64_t offset, std::span<const uint8_t> bytes, uint64_t* written) {
  uint64_t done = 0;
  int error = WriteAll(fd_, offset, bytes.data(), bytes.size(), &done);
  if (written != nullptr) *written = done;
  if (error == 0 && bytes.size() >= kWriteBackBytes) {
    sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
  }
  return error;
}

int ImageFile::Commit() {
  if (fdatasync(fd_) != 0) return errno;
  // Held back from here to the end of the run: once the image is in place,
  // the run has done its work.
  HoldSignals(true);
  if (renameat(folder_, tempName_.c_str(), folder_, name_.c_str()) != 0) {
    int error = errno;
    HoldSignals(false);
    return error;
  }
  Disarm();
  tempName_.clear();
  fsync(folder_);  // the new name on the disk too, where the file system can
  CloseNative(fd_);
  return 0;
}

void ImageFile::Remove() {
  if (tempName_.empty()) {
    CloseNative(fd_);
    return;
  }
  HoldSignals(true);
  struct stat st;
  if (fstatat(folder_, tempName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && FileId{st.st_dev, st.st_ino} == id_) {
    unlinkat(folder_, tempName_.c_str(), 0);
  }
  Disarm();
  tempName_.clear();
  CloseNative(fd_);  // the lock goes last: no other run takes the file for a stale one before
  HoldSignals(false);
}

void EndRunOnSignals(const EndCodes& codes) {
  endCodes = codes;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigfillset(&action.sa_mask);
  for (int sig : {SIGHUP, SIGINT, SIGTERM}) sigaction(sig, &action, nullptr);
}

int RandomBytes(std::span<uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace imgforge::platform
