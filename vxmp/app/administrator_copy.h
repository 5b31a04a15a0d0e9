// The offer made beside the notice for ordinary users: the program started
// again with administrator rights, through polkit's pkexec (Windows: the
// "runas" verb), which asks for an administrator's password itself and then
// becomes the new copy. The package folder stays the working directory,
// since the new copy moves there as every copy does.
#pragma once

#include "platform/process.h"

#include <optional>
#include <string>

namespace app {

class AdministratorCopy {
 public:
  virtual ~AdministratorCopy() = default;
  // True when the system can start this program with the rights.
  virtual bool Available() = 0;
  // Starts the copy with the rights; false, with the failure shown, when it
  // could not be started.
  virtual bool Start() = 0;
  // Waits (on any thread) for the started copy to end and returns its exit
  // code (pkexec's own, below, when it started none); 0 at once when none
  // was started.
  virtual int Wait() = 0;
};

// pkexec's own exit codes: the person cancelled the password prompt; no
// authentication agent could ask, or the person is not authorised. The
// program never ends with either itself.
constexpr int kElevationCancelled = 126;
constexpr int kElevationRefused = 127;

#ifdef _WIN32
// The program's own path started with the "runas" verb and the same
// command-line words; Windows asks for consent (or an administrator's
// password) itself. A declined prompt (ERROR_CANCELLED) ends as pkexec's
// cancelled prompt does.
class RunasCopy : public AdministratorCopy {
 public:
  explicit RunasCopy(std::string commandLine) : commandLine_(std::move(commandLine)) {}
  bool Available() override;
  // Shows the prompt and returns when the person has answered.
  bool Start() override;
  int Wait() override;

 private:
  std::string commandLine_;
  std::optional<platform::Process> process_;
  bool cancelled_ = false;
};
#else
// The program's own path under pkexec, with the same command-line words.
// Available only where the package's polkit action names this program: pkexec
// would otherwise clear the display and the copy could show nothing.
// pkexec and the action are looked up below systemRoot ("/"; a substitute
// root holds stand-ins for tests).
class PkexecCopy : public AdministratorCopy {
 public:
  PkexecCopy(std::string commandLine, std::string systemRoot)
      : commandLine_(std::move(commandLine)), systemRoot_(std::move(systemRoot)) {}
  bool Available() override;
  bool Start() override;
  // pkexec serves no caller that has ended, so the ordinary copy, its window
  // hidden, waits while the password is asked and the new copy runs.
  int Wait() override;

 private:
  std::string commandLine_, systemRoot_;
  std::optional<platform::Process> process_;
};
#endif

}  // namespace app
