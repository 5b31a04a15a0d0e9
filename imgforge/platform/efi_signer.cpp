#include "platform/efi_signer.h"

#include "platform/image_io.h"  // ErrorText

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace imgforge::platform {

namespace {

// sbsign reads and writes its files through these descriptors (/dev/fd/N); ours are kept
// above them, so that moving one into place never overwrites another.
constexpr int kKeyFd = 3, kCertificateFd = 4, kInputFd = 5, kOutputFd = 6, kOwnFds = 10;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

// A copy of fd at kOwnFds or above, closed on exec; -1 with errno set on failure.
int Above(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, kOwnFds); }

// A temporary file nobody else can reach: made anew (O_EXCL), mode 0600, its name removed
// at once.
int PrivateTemporaryFile() {
  const char* folder = std::getenv("TMPDIR");
  std::string name = std::string(folder != nullptr && folder[0] == '/' ? folder : "/tmp") + "/imgforge-XXXXXX";
  Descriptor made(mkostemp(name.data(), O_CLOEXEC));
  if (made.get() < 0) return -1;
  unlink(name.c_str());
  return Above(made.get());
}

int WriteWhole(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return 0;
}

// Up to limit bytes of fd from its start.
std::string ReadHead(int fd, size_t limit) {
  std::string bytes(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    ssize_t n = pread(fd, bytes.data() + got, limit - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// sbsign's first line that says something (it warns about gaps between the sections of
// every gnu-efi application, and tells that it signs an unsigned image).
std::string Complaint(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.rfind("warning:", 0) == 0 || line.rfind("Signing ", 0) == 0) continue;
    return line;
  }
  return "no message";
}

// Runs sbsign on the four descriptors; its exit status, or -1 with *error set when it
// cannot be started. *output gets what it printed.
int RunSbsign(int key, int certificate, int input, int output, std::string* printed, int* error) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *error = errno;
    return -1;
  }
  Descriptor reader(pipeFds[0]), writer(pipeFds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writer.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, writer.get(), 2);
  posix_spawn_file_actions_adddup2(&actions, key, kKeyFd);
  posix_spawn_file_actions_adddup2(&actions, certificate, kCertificateFd);
  posix_spawn_file_actions_adddup2(&actions, input, kInputFd);
  posix_spawn_file_actions_adddup2(&actions, output, kOutputFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, pipeSignal;
  sigemptyset(&none);
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
  // A session of its own has no terminal, so sbsign cannot stop to ask for a password.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  auto file = [](int fd) { return "/dev/fd/" + std::to_string(fd); };
  std::string words[] = {"sbsign", "--key",  file(kKeyFd), "--cert", file(kCertificateFd), "--output",
                         file(kOutputFd), file(kInputFd)};
  char* argv[std::size(words) + 1] = {};
  for (size_t i = 0; i < std::size(words); ++i) argv[i] = words[i].data();
  pid_t pid = -1;
  int started = posix_spawnp(&pid, "sbsign", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) {
    *error = started;
    return -1;
  }
  writer.Close();
  char buffer[4096];
  for (;;) {
    ssize_t n = read(reader.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    printed->append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) continue;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

SigningFile::~SigningFile() {
  if (fd_ >= 0) close(fd_);
}

SigningFile::SigningFile(SigningFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SigningFile& SigningFile::operator=(SigningFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::optional<SigningFile> SigningFile::Open(const std::string& path, bool secret, std::string* why) {
  // Non-blocking: a FIFO in its place must not hang the open.
  SigningFile file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd_ < 0) {
    *why = errno == ELOOP ? "is a symbolic link" : "cannot be opened: " + ErrorText(errno);
    return std::nullopt;
  }
  struct stat st{};
  if (fstat(file.fd_, &st) != 0) {
    *why = "cannot be examined: " + ErrorText(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = "is no regular file";
    return std::nullopt;
  }
  if (secret && st.st_uid != geteuid()) {
    *why = "belongs to user " + std::to_string(st.st_uid) + ", not to this one (" + std::to_string(geteuid()) + ")";
    return std::nullopt;
  }
  if (secret && (st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *why = std::string("is open to group or others (mode ") + mode + "); chmod 600 it";
    return std::nullopt;
  }
  return file;
}

std::string SigningFile::Head(size_t limit) const { return ReadHead(fd_, limit); }

SignResult SignImage(const SigningFile& key, const SigningFile& certificate, std::span<const uint8_t> image,
                     size_t limit) {
  SignResult result;
  Descriptor keyFd(Above(key.Descriptor())), certificateFd(Above(certificate.Descriptor()));
  Descriptor input(PrivateTemporaryFile()), output(PrivateTemporaryFile());
  if (keyFd.get() < 0 || certificateFd.get() < 0 || input.get() < 0 || output.get() < 0) {
    result.message = "cannot make a private temporary file: " + ErrorText(errno);
    return result;
  }
  if (int error = WriteWhole(input.get(), image)) {
    result.message = "cannot write the private temporary file: " + ErrorText(error);
    return result;
  }
  std::string printed;
  int error = 0;
  int status = RunSbsign(keyFd.get(), certificateFd.get(), input.get(), output.get(), &printed, &error);
  if (status < 0) {
    if (error == ENOENT) result.status = SignStatus::NotAvailable;
    result.message = "cannot run sbsign (sbsigntool): " + ErrorText(error);
    return result;
  }
  if (status != 0) {
    result.message = "sbsign ended with status " + std::to_string(status) + ": " + Complaint(printed);
    return result;
  }
  std::string signedImage = ReadHead(output.get(), limit + 1);
  if (signedImage.empty() || signedImage.size() > limit) {
    result.message = "sbsign's signed application is empty or longer than " + std::to_string(limit) + " bytes";
    return result;
  }
  result.status = SignStatus::Signed;
  result.image.assign(signedImage.begin(), signedImage.end());
  return result;
}

}  // namespace imgforge::platform
