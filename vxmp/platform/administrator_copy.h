// The offer made beside the notice for ordinary users: the program started
// again with administrator rights, through polkit's pkexec (Windows: the
// "runas" verb), which asks for an administrator's password itself and then
// becomes the new copy. The package folder stays the working directory,
// since the new copy moves there as every copy does.
#pragma once

#include "platform/system.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class AdministratorCopy {
 public:
  virtual ~AdministratorCopy() = default;
  // True when the system can start this program with the rights.
  virtual bool Available() = 0;
  // Starts the copy with the rights and returns when it runs (on Windows,
  // when the person has answered the prompt); false, with the last error
  // set, when it could not be started.
  virtual bool Start() = 0;
  // The call a failed Start names in its report ("Start pkexec").
  virtual std::string_view StartCall() const = 0;
  // Waits (on any thread) for the started copy to end and returns its exit
  // code (pkexec's own, below, when it started none); 0 at once when none
  // was started.
  virtual int Wait() = 0;
};

// pkexec's own exit codes: the person cancelled the password prompt; no
// authentication agent could ask, or the person is not authorised. The
// program never ends with either itself. A declined Windows prompt ends as
// the cancelled one.
constexpr int kElevationCancelled = 126;
constexpr int kElevationRefused = 127;

// This system's way of starting the program with the same command-line
// words and the rights. pkexec and the program's polkit action are looked up
// below systemRoot ("/"; a substitute root holds stand-ins for tests);
// Windows's prompt has no stand-in, so below a substitute root there is none
// there (nullptr).
std::unique_ptr<AdministratorCopy> MakeAdministratorCopy(std::string commandLine, const std::string& systemRoot);

// The program's own path for the copy's command line, which is quoted and so
// cannot hold a quote; nothing when it cannot be given.
inline std::optional<std::string> AdministratorCopyProgram() {
  constexpr size_t kMaxPath = 260;
  std::optional<std::string> path = ProgramPath(kMaxPath);
  if (path && path->find('"') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace platform
