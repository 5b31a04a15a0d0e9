#include "platform/system.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {
thread_local unsigned lastError = 0;
}

unsigned GetLastSystemError() { return lastError; }

void SetLastSystemError(unsigned code) { lastError = code; }

unsigned SetLastErrorFromErrno() {
  lastError = static_cast<unsigned>(errno);
  return lastError;
}

std::optional<std::string> SystemErrorText(unsigned code) {
  if (code > INT_MAX) return std::nullopt;
  // strerrordesc_np, unlike strerror, says when it does not know a number.
  const char* text = strerrordesc_np(static_cast<int>(code));
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

bool IsEffectiveRoot() { return geteuid() == 0; }

std::optional<std::string> ProgramPath(size_t maxChars) {
  std::string path(PATH_MAX, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n < 0) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  // readlink writes no terminator; its return value is the only length there is.
  path.resize(static_cast<size_t>(n));
  if (path.size() > maxChars) {
    SetLastSystemError(ENAMETOOLONG);
    return std::nullopt;
  }
  return path;
}

std::optional<std::string> GetWorkingDirectory(size_t maxChars) {
  std::string path(PATH_MAX, '\0');
  if (getcwd(path.data(), path.size()) == nullptr) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  // Without this cut size() would stay PATH_MAX, whatever the path's length.
  path.resize(std::strlen(path.c_str()));
  if (path.size() > maxChars) {
    SetLastSystemError(ENAMETOOLONG);
    return std::nullopt;
  }
  return path;
}

bool SetWorkingDirectory(const std::string& path) {
  if (chdir(path.c_str()) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

void TerminateProgram(int exitCode) {
  // _exit skips the stdio flush that exit does.
  std::fflush(nullptr);
  _exit(exitCode);
}

}  // namespace platform
