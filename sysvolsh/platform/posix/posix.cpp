// POSIX and Linux implementation of the platform layer.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/posix/block_devices.h"

namespace platform {

// Opens for reading and writing. *claimed_elsewhere is set when the kernel reports the block
// device as in use, for example mounted; the descriptor may still be valid then, and the caller
// has to decide what access that leaves.
int OpenDrive(const std::string& path, int* error, bool* claimed_elsewhere) {
  *claimed_elsewhere = false;
  struct stat st;
  const bool block = ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
  // O_EXCL without O_CREAT has a meaning for block devices only: the open fails with EBUSY while
  // another holder, such as a mounted file system, has claimed the device. Success makes this
  // descriptor the claim until it is closed.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (block ? O_EXCL : 0));
  if (fd < 0 && block && errno == EBUSY) {
    *claimed_elsewhere = true;
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (fd < 0 && error) *error = errno;
  return fd;
}

namespace {

// True when /proc/locks lists an exclusive flock on the file: another writer's, not the
// shared one the device manager takes while it probes.
bool ExclusivelyLocked(const struct stat& st) {
  std::ifstream in("/proc/locks");
  char wanted[64];
  // The kernel writes device numbers in hex and the inode in decimal, so a file on 8:17 with inode
  // 42 is looked for as "08:11:42".
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string ordinal, kind, advisory, mode, pid, file;
    fields >> ordinal >> kind >> advisory >> mode >> pid >> file;
    if (kind == "FLOCK" && mode == "WRITE" && file == wanted) return true;
  }
  return false;
}

}  // namespace

// Gives 1 when the lock is taken, 0 when someone else holds it and -1 with errno set on any other
// failure. The flock belongs to the open descriptor and goes when its last copy is closed.
int LockDrive(int fd) {
  struct stat st;
  const bool block = ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode);
  // A block device gets 40 tries with 50 ms between them, just under two seconds, to outlast a
  // short probe. An image file gets one try. A listed exclusive lock ends the wait early.
  for (int tries = block ? 40 : 1;; --tries) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
    if (errno != EWOULDBLOCK) return -1;
    if (tries == 1 || ExclusivelyLocked(st)) return 0;
    SleepMilliseconds(50);
  }
}

void CloseFile(int fd) {
  if (fd >= 0) ::close(fd);
}

// Only an interrupted call is repeated. The result may be shorter than length, 0 at the end, or -1
// with *error set; completing a short transfer is left to the caller.
long ReadAt(int fd, uint64_t offset, uint8_t* buffer, size_t length, int* error) {
  ssize_t n;
  do {
    n = ::pread(fd, buffer, length, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0 && error) *error = errno;
  return static_cast<long>(n);
}

long WriteAt(int fd, uint64_t offset, const uint8_t* buffer, size_t length, int* error) {
  ssize_t n;
  do {
    n = ::pwrite(fd, buffer, length, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0 && error) *error = errno;
  return static_cast<long>(n);
}

bool DeviceSize(int fd, uint64_t* bytes) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  // st_size is 0 for a block device, so its size in bytes has to come from the driver.
  if (S_ISBLK(st.st_mode)) return ::ioctl(fd, BLKGETSIZE64, bytes) == 0;
  *bytes = static_cast<uint64_t>(st.st_size);
  return true;
}

bool IsBlockDevice(int fd, uint64_t* rdev) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  *rdev = st.st_rdev;
  return true;
}

namespace {

// Files whose size is no measure of their content. Such file systems have no device of their
// own, so a file on a disk needs no look (which costs a count of the free blocks on ext4).
bool OnPseudoFileSystem(const std::string& path, const struct stat& st) {
  // Major 0 marks file systems without a block device. That includes ordinary ones such as tmpfs,
  // so the type is looked at next; a failed look counts as pseudo and the file is refused.
  if (major(st.st_dev) != 0) return false;
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) != 0) return true;
  return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
}

}  // namespace

// Gives a descriptor for a regular file only. The name is examined before the open, because merely
// opening some special files has effects, and the opened file is compared with that first look
// afterwards.
int OpenForReading(const std::string& path, int* error, uint64_t* size) {
  struct stat looked;
  if (::stat(path.c_str(), &looked) != 0) {
    if (error) *error = errno;
    return -1;
  }
  if (!S_ISREG(looked.st_mode) || OnPseudoFileSystem(path, looked)) {
    if (error) *error = kNotRegularFile;
    return -1;
  }
  // Without waiting, should a FIFO have taken the file's place since the look. The flag
  // stays: it changes nothing for the regular file that the look below insists on.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errno;
    return -1;
  }
  struct stat st;
  // The same device and inode prove that the name still led to the examined file when it was
  // opened. The size is taken from the descriptor, so it belongs to the file that will be read.
  if (::fstat(fd, &st) != 0 || st.st_dev != looked.st_dev || st.st_ino != looked.st_ino) {
    ::close(fd);
    if (error) *error = kNotRegularFile;
    return -1;
  }
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

int CreateForWriting(const std::string& path, int* error) {
  // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of waiting for one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (error) *error = errno;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int CreateExclusive(const std::string& path, int* error) {
  // O_EXCL makes the check and the creation one step: an existing name, even a dangling link,
  // fails with EEXIST.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && error) *error = errno;
  return fd;
}

// A link counts as taken even when its target is missing, whereas PathExists follows the link and
// says false for it.
bool NameTaken(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool CreateEmptyFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// False can leave part of the bytes in the file, since what was already appended is not taken
// back.
bool AppendToFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == bytes.size();
}

bool ListDirectory(const std::string& path, std::vector<std::string>* names) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names->push_back(e->d_name);
  }
  ::closedir(dir);
  return true;
}

int OpenForAppending(const std::string& path, int* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && error) *error = errno;
  return fd;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t length, int* error) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so it is reported as a full disk; without this case the
      // loop could repeat forever.
      if (error) *error = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool GetFileTimes(const std::string& path, FileTimes* times) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  times->access = {st.st_atim.tv_sec, st.st_atim.tv_nsec};
  times->write = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  return true;
}

bool SetFileTimes(const std::string& path, const FileTimes& times) {
  struct timespec spec[2] = {{static_cast<time_t>(times.access.seconds), static_cast<long>(times.access.nanoseconds)},
                             {static_cast<time_t>(times.write.seconds), static_cast<long>(times.write.nanoseconds)}};
  // The order is fixed by the call: access time first, write time second. With flags 0 a link is
  // followed, as stat does in GetFileTimes.
  return ::utimensat(AT_FDCWD, path.c_str(), spec, 0) == 0;
}

bool FindLocalEntries(const std::string& folder, const std::string& pattern, std::vector<LocalEntry>* found) {
  // The listing's own entry types spare a stat per file; links and unknown types are
  // followed as IsDirectory follows them.
  struct Listed {
    std::string name;
    unsigned char type;
  };
  std::vector<Listed> listed;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    listed.push_back(Listed{e->d_name, e->d_type});
  }
  ::closedir(dir);
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return LocalNameBefore(a.name, b.name); });
  for (const Listed& e : listed) {
    if (!MatchesDosWildcard(e.name, pattern)) continue;
    std::string path = folder.empty() || folder.back() == '/' ? folder + e.name : folder + "/" + e.name;
    // DT_UNKNOWN comes from file systems that do not report types. Only that and links cost a
    // stat, and a link to a folder is listed as a folder.
    bool directory = e.type == DT_DIR || ((e.type == DT_LNK || e.type == DT_UNKNOWN) && IsDirectory(path));
    found->push_back(LocalEntry{e.name, directory});
  }
  return true;
}

std::string WorkingDirectory() {
  std::string buf(4096, '\0');
  if (!::getcwd(buf.data(), buf.size())) return ".";
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

namespace {

// Tells whether a log should stay out of this folder: it lies under /usr or the effective user
// cannot create files in it. The /usr test comes first because root passes most permission checks.
// Links are resolved before, so a link into /usr counts as /usr.
bool InstalledFolder(const std::string& folder) {
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) return false;  // nothing to judge: the log there fails as it would
  std::string path(real);
  std::free(real);
  // The slash in the prefix keeps a sibling such as "/usrdata" from matching.
  if (path == "/usr" || path.rfind("/usr/", 0) == 0) return true;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0;
}

std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : "";
}

// Makes folder and its missing parents; true when it is then a folder of this user,
// reached without a link at its last place.
bool MakeOwnFolder(const std::string& folder, mode_t mode) {
  // The search starts at 1 to skip the leading slash. For "/home/u/.local" it tries "/home",
  // "/home/u" and then the whole name. Failures are ignored, as most parents exist already; the
  // lstat at the end decides.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    ::mkdir(folder.substr(0, slash).c_str(), mode);
  }
  ::mkdir(folder.c_str(), mode);
  struct stat st;
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

// Prefers the working folder, then a folder of the user's own. An empty result means that no place
// was found and must not be opened as a path.
std::string DefaultLogPath() {
  if (!InstalledFolder(".")) return WorkingDirectory() + "/sysvolsh.log";
  std::string folder;
  if (::geteuid() == 0) {
    folder = "/var/log/diagmedia";
  } else if (std::string state = AbsoluteEnv("XDG_STATE_HOME"); !state.empty()) {
    folder = state + "/diagmedia";
  } else if (std::string home = AbsoluteEnv("HOME"); !home.empty()) {
    folder = home + "/.local/state/diagmedia";
  }
  if (folder.empty() || !MakeOwnFolder(folder, ::geteuid() == 0 ? 0755 : 0700)) return "";
  return folder + "/sysvolsh.log";
}

// Lists the mount points whose partition shares sectors with the range of count sectors from
// first. rdev has to be a whole disk, because it is compared with the disk that WholeDiskOf finds
// for each mount.
std::vector<std::string> MountsOverlapping(uint64_t rdev, uint64_t first, uint64_t count) {
  std::vector<std::string> hits;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, devno, root, point;
    fields >> id >> parent >> devno >> root >> point;
    unsigned maj = 0, min = 0;
    // Anonymous devices, with major 0, have no folder under /sys/dev/block to look up.
    if (std::sscanf(devno.c_str(), "%u:%u", &maj, &min) != 2 || maj == 0) continue;
    uint64_t disk = 0, start = 0, size = 0;
    if (!WholeDiskOf(makedev(maj, min), &disk, &start, &size) || disk != rdev) continue;
    // Both ranges exclude their end. A partition at 2048 of 1000 sectors ends before 3048, so a
    // range from 3048 does not touch it, while one from 3047 does.
    if (start < first + count && first < start + size) hits.push_back(point);
  }
  return hits;
}

bool SystemDiskNumber(uint32_t*) { return false; }

namespace {

bool ExcludedFromSearch(const std::string& name) {
  static const char* const kPrefixes[] = {"loop", "ram", "zram", "sr", "fd", "md", "dm-"};
  for (const char* p : kPrefixes) {
    if (name.rfind(p, 0) == 0) return true;
  }
  return false;
}

}  // namespace

// Numbers the disks from 0 in name order, since the order of a listing is not defined. With sdb,
// loop0, nvme0n1 and sda present, 0 is nvme0n1, 1 is sda, 2 is sdb and 3 gives "". A disk that
// comes or goes can shift the numbers. The variable's root is put before both the listing and the
// result.
std::string DiskDeviceName(uint32_t n) {
  bool defined = false;
  std::string root = GetEnv("SYSVOLSH_SYSROOT", &defined);
  std::vector<std::string> disks;
  ListDirectory(root + "/sys/block", &disks);
  disks.erase(std::remove_if(disks.begin(), disks.end(), ExcludedFromSearch), disks.end());
  if (n >= disks.size()) return "";
  std::sort(disks.begin(), disks.end());
  return root + "/dev/" + disks[n];
}

int NtMajorVersion() { return 5; }

// Linux has no volumes to dismount (the version test keeps this from being called).
int DismountUtilityPartition(uint32_t, uint32_t) { return 0; }

namespace {

std::string InstanceLockPath(const std::string& name) {
  bool defined = false;
  std::string dir = GetEnv("XDG_RUNTIME_DIR", &defined);
  if (!dir.empty()) return dir + "/" + name;
  const uid_t user = ::geteuid();
  if (user == 0) return "/run/" + name;
  // /tmp is shared by all users, so the user number keeps their lock files apart.
  return "/tmp/" + name + "-" + std::to_string(user);
}

}  // namespace

// Gives 1 when the lock is held, 0 when another process has it and -1 with *why filled in. On 1
// the descriptor is deliberately not handed out: closing it would release the lock.
int AcquireInstanceLock(const std::string& name, std::string* path, std::string* why) {
  *path = InstanceLockPath(name);
  // Kept open (and locked) until the process ends. O_NONBLOCK: a FIFO in its place must
  // not hold the open up.
  int fd = ::open(path->c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = errno == ELOOP ? "It is a symbolic link" : SystemErrorString(errno);
    return -1;
  }
  struct stat st;
  const char* odd = nullptr;
  if (::fstat(fd, &st) != 0) {
    odd = "It cannot be examined";
  } else if (!S_ISREG(st.st_mode)) {
    odd = "It is not a regular file";
  } else if (st.st_uid != ::geteuid()) {
    odd = "It belongs to another user";
  } else if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    return 1;
  }
  // Saved before close, which may change errno.
  const int error = errno;
  ::close(fd);
  if (!odd && error == EWOULDBLOCK) return 0;
  *why = odd ? odd : SystemErrorString(error);
  return -1;
}

bool StdinIsTerminal() { return ::isatty(0) == 1; }
bool StdoutIsTerminal() { return ::isatty(1) == 1; }

namespace {

// Console output has nowhere to report a failure, so the rest of the text is dropped on an error.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Holds the settings to go back to, and is meaningful for RestoreConsole only while raw_mode is
// true.
struct termios saved_termios;
bool raw_mode = false;
bool input_ended = false;

void RestoreAtExit() { RestoreConsole(); }

// Raw mode for a terminal on standard input: no echo, no line buffering, ISIG off, output
// processing kept.
void EnterRawMode() {
  // The raw_mode test comes first: a second tcgetattr would save the raw settings over the
  // original ones, and the terminal could no longer be restored.
  if (raw_mode || !StdinIsTerminal() || ::tcgetattr(0, &saved_termios) != 0) return;
  struct termios raw = saved_termios;
  // With ISIG off Ctrl-C arrives as byte 3 instead of raising SIGINT, and with ICRNL off Enter
  // arrives as 13.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(0, TCSANOW, &raw) != 0) return;
  raw_mode = true;
  static bool registered = false;
  // Raw mode can be entered again after a restore, but one exit handler is enough, as
  // RestoreConsole does nothing when raw mode is off.
  if (!registered) {
    std::atexit(RestoreAtExit);
    registered = true;
  }
}

constexpr int kTerminalAttributes = 0x07;  // what the terminal shows without a colour set

}  // namespace

void WriteStdout(const std::string& text) { WriteAll(1, text); }
void WriteStderr(const std::string& text) { WriteAll(2, text); }

// Input and output are judged separately: raw mode depends on standard input, the returned
// attributes on standard output, so either may be redirected alone.
int PrepareConsole() {
  EnterRawMode();
  return StdoutIsTerminal() ? kTerminalAttributes : kNoAttributes;
}

void RestoreConsole() {
  if (!raw_mode) return;
  ::tcsetattr(0, TCSANOW, &saved_termios);
  raw_mode = false;
}

void SetTextAttributes(int attributes) {
  if (attributes == kTerminalAttributes) {
    WriteStdout("\x1b[0m");
    return;
  }
  int c = attributes & 7;
  // Blue and red swap ends and green stays. Attribute 12 has the low bits 4, which become 1, and
  // bit 8 picks base 90, giving code 91. Attribute 1 gives 34. Bits above the low four are not
  // shown.
  int ansi = ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2);  // BGR bits to ANSI's RGB order
  int base = (attributes & 8) ? 90 : 30;
  WriteStdout("\x1b[0;" + std::to_string(base + ansi) + "m");
}

void Beep() {
  if (StdoutIsTerminal()) WriteStdout("\a");
}

int ReadConsoleKey(int) { return kNoKeyboard; }

// Waits up to timeout_ms for one byte and gives it as 0 to 255. A timeout or a signal gives
// kNoByte, so the caller regains control and can try again.
int ReadInputByte(int timeout_ms) {
  if (input_ended) return kEndOfInput;
  struct pollfd p = {0, POLLIN, 0};
  int r = ::poll(&p, 1, timeout_ms);
  if (r < 0 && errno == EINTR) return kNoByte;
  if (r == 0) return kNoByte;
  unsigned char c = 0;
  // Poll also returns when the other end hangs up; the read then gives 0, which is how the end is
  // noticed.
  ssize_t n = ::read(0, &c, 1);
  if (n == 1) return c;
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return kNoByte;
  // The end is remembered, so later calls answer at once without touching the descriptor.
  input_ended = true;
  return kEndOfInput;
}

namespace {
void (*abort_callback)(int) = nullptr;
void (*interrupt_callback)() = nullptr;

// Runs in signal context, so the callbacks are limited to what is allowed there, such as setting a
// flag. SIGHUP is passed on as 755 and SIGTERM as 754.
void OnSignal(int sig) {
  if (sig == SIGINT) {
    if (interrupt_callback) interrupt_callback();
  } else if (abort_callback) {
    abort_callback(sig == SIGHUP ? 755 : 754);
  }
}
}  // namespace

void InstallEventHandlers(void (*on_abort)(int code), void (*on_interrupt)()) {
  // Stored before the handlers are installed, so a signal that arrives right after finds its
  // callback.
  abort_callback = on_abort;
  interrupt_callback = on_interrupt;
  struct sigaction sa;
  // Zeroed flags leave SA_RESTART off: a blocked read or write can end with EINTR, which the loops
  // here expect.
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGHUP, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  // Writing to a closed pipe then fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
}

void ProvidePages(void* start, size_t length) {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Only pages wholly inside the range are populated: the start is rounded up and the end down.
  // With pages of 4096, start 5000 and length 10000 give 8192 to 12288, one page. The result is
  // ignored, since pages not provided now appear on first use.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + length) / page * page;
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)start;
  (void)length;
#endif
}

void SleepMilliseconds(unsigned ms) {
  struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // After a signal nanosleep leaves the remaining time in ts, so the loop sleeps only the rest
  // rather than starting over.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int64_t NowSeconds() { return static_cast<int64_t>(::time(nullptr)); }

std::tm LocalTimeNow() {
  time_t now = ::time(nullptr);
  std::tm out{};
  ::localtime_r(&now, &out);
  return out;
}

std::string SystemErrorString(int error) {
  // glibc answers "Unknown error N" for numbers it does not know: that is no text.
  char buf[256];
  // The GNU form may return a fixed string and leave buf untouched, so only the returned pointer
  // is used.
  const char* text = ::strerror_r(error, buf, sizeof buf);
  if (!text || std::strncmp(text, "Unknown error", 13) == 0) return "";
  return text;
}

int LastError() { return errno; }
void SetLastError(int error) { errno = error; }

// *defined tells a variable set to nothing from one that is not set; both give "".
std::string GetEnv(const std::string& name, bool* defined) {
  const char* v = std::getenv(name.c_str());
  *defined = v != nullptr;
  return v ? v : "";
}

}  // namespace platform
