#include "platform/elevation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

extern char** environ;

namespace platform {

namespace {

constexpr off_t kMaxPolicyBytes = 64 * 1024;

std::optional<std::string> ReadSmallFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  // The checks use the opened descriptor, so they hold for the file that is read even if the path
  // is replaced meanwhile.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxPolicyBytes) {
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    if (read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) text = std::move(bytes);
  }
  close(fd);
  return text;
}

bool Annotated(const std::string& policy, const std::string& key, const std::string& value) {
  // The closing tag is part of the search, so a policy for "/usr/bin/ab" does not match
  // "/usr/bin/a".
  return policy.find("<annotate key=\"" + key + "\">" + value + "</annotate>") != std::string::npos;
}

}  // namespace

std::string UnderRoot(const std::string& root, const std::string& path) {
  return root.empty() || root.back() != '/' ? root + "/" + path : root + path;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool PolicyRunsProgram(const std::string& policyPath, const std::string& program) {
  std::optional<std::string> policy = ReadSmallFile(policyPath);
  return policy && !program.empty() && Annotated(*policy, "org.freedesktop.policykit.exec.path", program) &&
         Annotated(*policy, "org.freedesktop.policykit.exec.allow_gui", "true");
}

std::vector<std::string> EnvironmentForPkexec() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  const char* home = std::getenv("HOME");
  if (std::getenv("XAUTHORITY") == nullptr && home != nullptr && *home == '/') {
    std::string key = std::string(home) + "/.Xauthority";
    // A missing or unreadable key file adds nothing.
    if (access(key.c_str(), R_OK) == 0) env.push_back("XAUTHORITY=" + key);
  }
  return env;
}

}  // namespace platform
