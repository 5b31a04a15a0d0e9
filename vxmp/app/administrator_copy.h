// The offer made beside the notice for ordinary users: the program started
// again with administrator rights, through polkit's pkexec, which asks for an
// administrator's password itself. The package folder stays the working
// directory, since the new copy moves there as every copy does.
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
  // Once the main dialog has closed: waits for the started copy to end and
  // returns its exit code; 0 at once when none was started.
  virtual int Wait() = 0;
};

// The program's own path under pkexec, with the same command-line words.
// Available only where the package's polkit action names this program: pkexec
// would otherwise clear the display and the copy could show nothing.
class PkexecCopy : public AdministratorCopy {
 public:
  explicit PkexecCopy(std::string commandLine) : commandLine_(std::move(commandLine)) {}
  bool Available() override;
  bool Start() override;
  // pkexec serves no caller that has ended, so the ordinary copy, its window
  // gone, waits here while the password is asked and the new copy runs.
  int Wait() override;

 private:
  std::string commandLine_;
  std::optional<platform::Process> process_;
};

}  // namespace app
