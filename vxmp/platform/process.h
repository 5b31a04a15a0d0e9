// Child processes, started the way CreateProcessA starts them: one command
// line that the child's C runtime splits into arguments, an exact environment
// block, a working directory, no inherited handles, no console.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

// Splits a command line into arguments by the Windows C runtime rules: blanks
// (space, tab) separate; double quotes group and are removed; 2n backslashes
// before a quote give n backslashes and the quote groups, 2n+1 give n
// backslashes and a literal quote; other backslashes are literal; inside quotes
// "" is a literal quote. The first argument (the program name) takes quotes
// but no backslash escapes, as the runtime parses it.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// What to start.
struct StartInfo {
  // Program in DOS form (".\imgforge.exe"); empty = the first argument of
  // commandLine. Backslashes become "/", the name is resolved without regard to
  // case and, when it does not exist and ends in ".exe", the name without
  // ".exe" is used. A relative name is taken relative to our working directory.
  std::string application;
  std::string commandLine;               // split with SplitCommandLine
  std::vector<std::string> environment;  // "NAME=VALUE"; the child sees only these
  std::string workingDirectory;          // DOS or Linux path; empty = ours
  bool keepErrors = false;               // standard error kept for ErrorOutput()
};

// A started child. Standard streams are /dev/null, standard error a pipe to
// us when StartInfo::keepErrors asks for it.
class Process {
 public:
  // Starts the child; nothing, with the last error set, when it cannot start
  // (missing program, not executable, no arguments).
  static std::optional<Process> Start(const StartInfo& info);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  ~Process();

  // Waits without a time limit and returns the exit code: the low 8 bits the
  // child exited with, or 0xC0000000 + the signal number for a child killed by
  // a signal. Nothing (last error set) if waiting fails; call once.
  std::optional<unsigned> Wait();
  // What the child wrote to standard error (its last 4 KiB), once Wait has
  // returned.
  const std::string& ErrorOutput() const { return errors_; }

  pid_t Id() const { return pid_; }

 private:
  Process(pid_t pid, int errorPipe) : pid_(pid), errorPipe_(errorPipe) {}
  void ReadErrors();
  pid_t pid_ = -1;
  int errorPipe_ = -1;
  std::string errors_;
};

// The Linux path that Process::Start runs for a DOS program name (see
// StartInfo::application).
std::string MapProgramPath(std::string_view dosName);

}  // namespace platform
