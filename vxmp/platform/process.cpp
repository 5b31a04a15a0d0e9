#include "platform/process.h"

#include "platform/files.h"
#include "platform/system.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

bool EndsWithExe(std::string_view name) {
  // The size test keeps the subtraction from wrapping, and the copy supplies the terminating null
  // that strcasecmp needs.
  return name.size() >= 4 && strcasecmp(std::string(name.substr(name.size() - 4)).c_str(), ".exe") == 0;
}

}  // namespace

std::string MapProgramPath(std::string_view dosName) {
  std::string path = MapDosPath(dosName);
  if (access(path.c_str(), F_OK) != 0 && EndsWithExe(dosName)) {
    path = MapDosPath(dosName.substr(0, dosName.size() - 4));
  }
  // The child changes directory before it executes the program, so a relative path would be looked
  // up in the child's folder instead of ours.
  if (!path.empty() && path[0] != '/') {
    if (auto cwd = GetWorkingDirectory(4096)) path = *cwd + "/" + path;
  }
  return path;
}

std::optional<Process> Process::Start(const StartInfo& info) {
  std::vector<std::string> args = SplitCommandLine(info.commandLine);
  if (args.empty()) {
    SetLastSystemError(EINVAL);
    return std::nullopt;
  }
  std::string program = MapProgramPath(info.application.empty() ? args[0] : info.application);

  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = info.environment;
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int errors[2] = {-1, -1};
  if (info.keepErrors && pipe2(errors, O_CLOEXEC) != 0) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (info.keepErrors) {
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::string dir;
  if (!info.workingDirectory.empty()) {
    dir = MapDosPath(info.workingDirectory);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  }
  // The child starts with default signal dispositions and nothing blocked,
  // whatever this program ignores (SIGPIPE) or blocks.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (errors[1] >= 0) close(errors[1]);
  if (rc != 0) {
    if (errors[0] >= 0) close(errors[0]);
    SetLastSystemError(static_cast<unsigned>(rc));
    return std::nullopt;
  }
  return Process(pid, errors[0]);
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      errorPipe_(std::exchange(other.errorPipe_, -1)),
      errors_(std::move(other.errors_)) {}

Process& Process::operator=(Process&& other) noexcept {
  std::swap(pid_, other.pid_);
  std::swap(errorPipe_, other.errorPipe_);
  std::swap(errors_, other.errors_);
  return *this;
}

Process::~Process() {
  if (errorPipe_ >= 0) close(errorPipe_);
}

// Until the child and whatever it started have closed the pipe: the pipe
// never fills up, however much the child writes.
void Process::ReadErrors() {
  constexpr size_t kKept = 4096;
  std::array<char, 4096> buffer;
  for (;;) {
    ssize_t n = read(errorPipe_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    errors_.append(buffer.data(), static_cast<size_t>(n));
    if (errors_.size() > kKept) errors_.erase(0, errors_.size() - kKept);
  }
  close(errorPipe_);
  errorPipe_ = -1;
}

std::optional<unsigned> Process::Wait() {
  if (errorPipe_ >= 0) ReadErrors();
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid_, &status, 0);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  pid_ = -1;
  if (WIFSIGNALED(status)) return 0xC0000000u + static_cast<unsigned>(WTERMSIG(status));
  return static_cast<unsigned>(WEXITSTATUS(status));
}

}  // namespace platform
