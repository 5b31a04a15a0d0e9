#include "platform/instance.h"

#include "platform/devices.h"
#include "platform/system.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// How long the listener waits for a connected peer to say what it wants.
constexpr int kRequestWaitMs = 200;

// A name that other users may also make in the folder carries the user id.
std::string InstanceFolder(bool* shared) {
  *shared = true;
  if (const char* root = std::getenv("VXMP_SYSROOT"); root != nullptr && *root != '\0') {
    std::string folder = SystemRoot();
    if (folder.back() == '/') folder.pop_back();
    return folder + "/tmp";
  }
  if (IsEffectiveRoot()) {
    *shared = false;
    return "/run";
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    *shared = false;
    return runtime;
  }
  return "/tmp";
}

// The socket address of path; false (ENAMETOOLONG) when it does not fit.
bool SocketAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    SetLastSystemError(ENAMETOOLONG);
    return false;
  }
  path.copy(address.sun_path, path.size());
  return true;
}

// The requests and answers travel as 4 bytes, least significant first.
std::array<unsigned char, 4> Encode(uint32_t value) {
  return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
          static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}

uint32_t Decode(const std::array<unsigned char, 4>& bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Reads exactly 4 bytes from a non-blocking socket within timeoutMs.
std::optional<uint32_t> ReadWord(int fd, int timeoutMs) {
  std::array<unsigned char, 4> bytes{};
  size_t got = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got < bytes.size()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    ssize_t n = recv(fd, bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  return Decode(bytes);
}

bool SameUser(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

}  // namespace

std::string InstancePath(std::string_view name) {
  bool shared = false;
  std::string path = InstanceFolder(&shared);
  path += '/';
  path += name;
  if (shared && !IsEffectiveRoot()) path += "-" + std::to_string(geteuid());
  return path;
}

// ---- NamedLock ----

NamedLock::~NamedLock() {
  if (fd_ >= 0) close(fd_);
}

NamedLock::Result NamedLock::Acquire(std::string_view name) {
  if (fd_ >= 0) return Result::Acquired;
  path_ = InstancePath(name);
  problem_.clear();
  // No link is followed: a planted link must not make us create or lock some
  // other file. O_NONBLOCK: a FIFO in its place must not hold the open up.
  int fd = open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    unsigned error = SetLastErrorFromErrno();
    problem_ = error == ELOOP ? "it is a symbolic link" : SystemErrorText(error).value_or("error " + std::to_string(error));
    return Result::Failed;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    problem_ = "it cannot be examined";
  } else if (!S_ISREG(st.st_mode)) {
    problem_ = "it is not a regular file";
  } else if (st.st_uid != geteuid()) {
    problem_ = "it belongs to another user";
  } else if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    fd_ = fd;
    return Result::Acquired;
  }
  unsigned error = SetLastErrorFromErrno();
  close(fd);
  if (problem_.empty() && error == EWOULDBLOCK) return Result::Taken;
  if (problem_.empty()) problem_ = SystemErrorText(error).value_or("error " + std::to_string(error));
  return Result::Failed;
}

// ---- ActivationListener ----

struct ActivationListener::Reply::Connection {
  explicit Connection(int f) : fd(f) {}
  ~Connection() { close(fd); }
  int fd;
  std::mutex mutex;
  bool sent = false;
};

void ActivationListener::Reply::Send(uint32_t answer) {
  if (!connection_) return;
  std::lock_guard lock(connection_->mutex);
  if (connection_->sent) return;
  connection_->sent = true;
  std::array<unsigned char, 4> bytes = Encode(answer);
  // 4 bytes fit in any socket buffer; a peer that has gone costs nothing.
  [[maybe_unused]] ssize_t n = send(connection_->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool ActivationListener::Reply::Waiting() const {
  if (!connection_) return false;
  pollfd p{connection_->fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) == 0;
}

bool ActivationListener::Start(std::string_view name, Handler handler) {
  Stop();
  std::string path = InstancePath(name);
  sockaddr_un address;
  if (!SocketAddress(path, address)) return false;
  socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  wake_ = eventfd(0, EFD_CLOEXEC);
  if (socket_ < 0 || wake_ < 0) {
    SetLastErrorFromErrno();
    Stop();
    return false;
  }
  unlink(path.c_str());
  if (bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(socket_, 8) != 0) {
    SetLastErrorFromErrno();
    Stop();
    return false;
  }
  path_ = path;
  thread_ = std::thread([this, handler = std::move(handler)] { Run(handler); });
  return true;
}

void ActivationListener::Run(const Handler& handler) {
  std::array<pollfd, 2> fds{{{socket_, POLLIN, 0}, {wake_, POLLIN, 0}}};
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR
    if (fds[1].revents != 0) return;
    int connection = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection >= 0) Serve(connection, handler);
  }
}

void ActivationListener::Serve(int connection, const Handler& handler) {
  Reply reply;
  reply.connection_ = std::make_shared<Reply::Connection>(connection);
  // Only a copy of our own user may ask; as on Windows, where a copy sees only
  // the windows of its own desktop.
  if (!SameUser(connection)) return;
  std::optional<uint32_t> request = ReadWord(connection, kRequestWaitMs);
  if (request) handler(*request, std::move(reply));
}

void ActivationListener::Stop() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wake_, &one, sizeof one);  // an eventfd write cannot block
    thread_.join();
  }
  if (socket_ >= 0) close(socket_);
  if (wake_ >= 0) close(wake_);
  socket_ = wake_ = -1;
  if (!path_.empty()) unlink(path_.c_str());
  path_.clear();
}

// ---- the asking copy ----

std::optional<uint32_t> AskActivation(std::string_view name, uint32_t request, std::chrono::milliseconds timeout) {
  sockaddr_un address;
  if (!SocketAddress(InstancePath(name), address)) return std::nullopt;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  std::optional<uint32_t> answer;
  std::array<unsigned char, 4> bytes = Encode(request);
  // A full backlog (EAGAIN) is a listener that does not keep up: no answer.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    answer = ReadWord(fd, static_cast<int>(timeout.count()));
  } else {
    SetLastErrorFromErrno();
  }
  close(fd);
  return answer;
}

}  // namespace platform
