/*
 * Runs the sysvolsh binary on a pseudo-terminal, as a user at a console would, and lets a test
 * type, wait for text and inspect the resulting screen. Start forks the shell, Send writes
 * keystrokes, and ReadSome appends output both to raw_, which WaitFor searches, and to a Screen,
 * which keeps the text as displayed. Output is read just while a test waits, so the screen is
 * current only up to the last wait.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/paths.h"

namespace fixture {

// Escape sequences are swallowed without effect. An unfinished one stays in pending_escape_, so it
// may be split between two calls.
void Screen::Feed(const std::string& bytes) {
  for (char ch : bytes) {
    if (!pending_escape_.empty()) {
      pending_escape_ += ch;
      // ESC [ parameters final-byte; anything else after ESC ends the sequence at once.
      bool csi = pending_escape_.size() >= 2 && pending_escape_[1] == '[';
      if (!csi || (pending_escape_.size() > 2 && ch >= 0x40 && ch <= 0x7E)) pending_escape_.clear();
      continue;
    }
    switch (ch) {
      case '\x1b': pending_escape_ = ch; break;
      case '\r': column_ = 0; break;
      // A line feed keeps the column; returning to the left edge takes a carriage return.
      case '\n': ++row_; break;
      case '\b':
        if (column_ > 0) --column_;
        break;
      case '\a': ++beeps_; break;
      default:
        if (rows_.size() <= row_) rows_.resize(row_ + 1);
        std::string& line = rows_[row_];
        if (line.size() <= column_) line.resize(column_ + 1, ' ');
        line[column_++] = ch;
    }
  }
}

std::string Screen::Row(size_t r) const {
  if (r >= rows_.size()) return "";
  std::string line = rows_[r];
  // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line is
  // erased.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

long Screen::LastRowStartingWith(const std::string& prefix) const {
  for (size_t r = rows_.size(); r-- > 0;) {
    if (rows_[r].compare(0, prefix.size(), prefix) == 0) return static_cast<long>(r);
  }
  return -1;
}

std::string Screen::Text() const {
  std::string text;
  for (size_t r = 0; r < rows_.size(); ++r) text += Row(r) + "\n";
  return text;
}

PtySession::PtySession(const DiskImage& image) {
  namespace fs = std::filesystem;
  fs::create_directory(dir_.File("work"));
  fs::create_directory(dir_.File("run"));
  fs::permissions(dir_.File("run"), fs::perms::owner_all, fs::perm_options::replace);
  image.Save(imagePath());
  const char* path = std::getenv("PATH");
  env_ = {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "XDG_RUNTIME_DIR=" + dir_.File("run"),
          "SYSVOLSH_DEVICE=" + imagePath(), "TERM=dumb", "NO_COLOR=1"};
}

PtySession::~PtySession() {
  // A negative status_ means the shell has not been reaped. Once it has, its pid may belong to
  // another process and must not be killed.
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

// Takes effect only before Start, which passes env_ to the new process.
void PtySession::SetEnv(const std::string& name, const std::string& value) {
  env_.push_back(name + "=" + value);
}

void PtySession::Start(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kSysvolshBinary};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv, cenv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (std::string& e : env_) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  std::string cwd = workDir();

  // The wide window leaves room for long lines, such as temporary paths, without wrapping.
  struct winsize size = {};
  size.ws_row = 50;
  size.ws_col = 400;
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    // 127 is the shell convention for a command that could not be run; _exit skips the parent's
    // exit handlers and buffers.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execve(cargv[0], cargv.data(), cenv.data());
    ::_exit(127);
  }
}

void PtySession::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("write to the terminal failed");
    done += static_cast<size_t>(n);
  }
}

bool PtySession::ReadSome(int timeoutMs) {
  struct pollfd p = {master_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  char buffer[4096];
  ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;  // EIO once the shell has closed the terminal
  std::string bytes(buffer, static_cast<size_t>(n));
  raw_ += bytes;
  screen_.Feed(bytes);
  return true;
}

bool PtySession::Reap() {
  int status = 0;
  if (status_ >= 0) return true;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  // Death by a signal is kept apart from exit codes, which end at 255: SIGKILL gives 256 + 9 =
  // 265.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
  // Output written just before the exit may still be waiting in the terminal, so it is drained
  // here.
  while (ReadSome(0)) {
  }
  return true;
}

bool PtySession::WaitFor(const std::string& text, int timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    size_t at = raw_.find(text, matched_);
    if (at != std::string::npos) {
      // The next search starts after this match, so waiting twice for the same prompt needs two
      // prompts.
      matched_ = at + text.size();
      return true;
    }
    if (status_ >= 0 || std::chrono::steady_clock::now() > deadline) return false;
    // Reap drains the last output, and the loop searches it once more before status_ ends the
    // wait.
    if (!ReadSome(100)) Reap();
  }
}

int PtySession::WaitExit(int timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (!Reap()) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    // Reading while waiting keeps the terminal's buffer from filling up, which would block the
    // shell before it could exit.
    ReadSome(100);
  }
  return status_;
}

long PtySession::LocalModes() const {
  struct termios modes = {};
  if (master_ < 0 || ::tcgetattr(master_, &modes) != 0) return -1;
  return static_cast<long>(modes.c_lflag);
}

}  // namespace fixture
