/*
 * Watches other processes by polling a condition and by reading their descriptors and current
 * system call from /proc. A process that vanishes or may not be read counts as not matching, so a
 * caller can simply ask again.
 */
#include "support/processes.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace fixture {

namespace fs = std::filesystem;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Asked before the clock is read, so done runs at least once, even with a timeout of zero.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<pid_t> ProcessesWithOpen(const std::string& path) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == getpid()) continue;
    // A process may end, or close its files, while it is looked at.
    std::error_code gone, unreadable;
    for (fs::directory_iterator fd(process.path() / "fd", gone), end; !gone && fd != end; fd.increment(gone)) {
      // The link holds the kernel's absolute name of the file, so path must be spelled the same
      // way.
      if (fs::read_symlink(fd->path(), unreadable) == path) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

bool Sleeping(pid_t pid) {
  // The number of the system call the process is blocked in, or "running".
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  // The word "running" does not parse as a number, nor does the empty read for a process that is
  // gone.
  if (!(syscall >> number)) return false;
  return number == SYS_clock_nanosleep
#ifdef SYS_nanosleep
         || number == SYS_nanosleep
#endif
      ;
}

}  // namespace fixture
