// Child processes, started the way CreateProcess starts them: one command
// line that the child's C runtime splits into arguments, an exact environment
// block, a working directory, no inherited handles, no console. On Windows
// that is CreateProcessW itself, with the command line as it is; on Linux
// the line is split here and the program started with posix_spawn.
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

// Whether a child's exit code reaches its parent only as its low 8 bits
// (Linux) or whole (Windows: GetExitCodeProcess).
#ifdef _WIN32
constexpr bool kExitCodeIsLow8Bits = false;
#else
constexpr bool kExitCodeIsLow8Bits = true;
#endif

// What to start.
struct StartInfo {
  // Program in DOS form (".\imgforge.exe"); empty = the first argument of
  // commandLine. On Linux backslashes become "/", the name is resolved
  // without regard to case and, when it does not exist and ends in ".exe",
  // the name without ".exe" is used. A relative name is taken relative to our
  // working directory.
  std::string application;
  std::string commandLine;               // Linux: split with SplitCommandLine
  std::vector<std::string> environment;  // "NAME=VALUE"; the child sees only these
  std::string workingDirectory;          // DOS or Linux path; empty = ours
  bool keepErrors = false;               // standard error kept for ErrorOutput()
};

// A started child. Linux: standard streams are /dev/null, standard error a
// pipe to us when StartInfo::keepErrors asks for it. Windows: no console
// window (CREATE_NO_WINDOW, shown force-minimised), no handle inherited but,
// with keepErrors, NUL as standard input and output and the pipe as standard
// error.
class Process {
 public:
  // Starts the child; nothing, with the last error set, when it cannot start
  // (missing program, not executable, no arguments).
  static std::optional<Process> Start(const StartInfo& info);
#ifdef _WIN32
  // program started again with the administrators' rights: ShellExecuteEx
  // with the verb "runas", which shows the system's consent prompt first and
  // returns when the person has answered; parameters are its command-line
  // words, the working directory stays ours. Nothing, with the last error
  // set (ERROR_CANCELLED when the person declined), when it did not start.
  static std::optional<Process> StartElevated(const std::string& program, const std::string& parameters);
#endif

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  ~Process();

  // Waits without a time limit and returns the exit code: on Windows the
  // child's whole code; on Linux the low 8 bits the child exited with, or
  // 0xC0000000 + the signal number for a child killed by a signal. Nothing
  // (last error set) if waiting fails; call once.
  std::optional<unsigned> Wait();
  // What the child wrote to standard error (its last 4 KiB), once Wait has
  // returned.
  const std::string& ErrorOutput() const { return errors_; }

#ifdef _WIN32
  unsigned long Id() const { return id_; }

 private:
  Process(void* process, void* errorPipe, unsigned long id) : process_(process), errorPipe_(errorPipe), id_(id) {}
  void ReadErrors();
  void* process_ = nullptr;    // HANDLE
  void* errorPipe_ = nullptr;  // HANDLE of the pipe's reading end
  unsigned long id_ = 0;
#else
  pid_t Id() const { return pid_; }

 private:
  Process(pid_t pid, int errorPipe) : pid_(pid), errorPipe_(errorPipe) {}
  void ReadErrors();
  pid_t pid_ = -1;
  int errorPipe_ = -1;
#endif
  std::string errors_;
};

// The path that Process::Start runs for a DOS program name (see
// StartInfo::application): on Windows its full path.
std::string MapProgramPath(std::string_view dosName);

}  // namespace platform
