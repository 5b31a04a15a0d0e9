// The vxmp program: start-up (run modes, working directory), the choice of
// backend, and the main dialog.
#pragma once

#include "platform/administrator_copy.h"
#include "platform/instance.h"

#include <string>
#include <string_view>

namespace app {

// The name behind the program's single-instance mutex
// "Global\VXMP-088FA840-B10D-11D3-BC36-006067709674" and, with "_MSG", its
// handshake message.
constexpr std::string_view kInstanceName = "VXMP-088FA840-B10D-11D3-BC36-006067709674";

// The registered window message of the handshake; the main dialog answers it
// with its own value.
unsigned ActivationMessage();

// The single-instance check of start-up.
class SingleInstance {
 public:
  enum class Outcome {
    Alone,      // no other copy runs: this one goes on and answers later copies
    Activated,  // another copy runs; it answered and came to the front
    NoAnswer,   // another copy runs but did not answer within 200 ms
    Refused,    // the lock cannot be taken safely: this copy must not run either
  };

  // Takes the machine-wide lock. When another copy holds it, asks that copy to
  // come forward; this copy must then end without showing anything. While the
  // object lives, a copy that is Alone answers later copies: the request goes
  // to the main window on the UI thread, which then comes to the front.
  Outcome Claim();
  // After Refused: which file and what is wrong with it.
  std::string Problem() const;

 private:
  platform::NamedLock lock_;
  platform::ActivationListener listener_;
};

// main(): script mode when $VXMP_SCRIPT names a file (the script drives the
// backend $VXMP_BACKEND names, headless by default), else the build's backend
// with windows (ui/backends.h), where an ordinary user is offered a copy with
// administrator rights (pkexec); a build without one says that only the
// headless backend exists and ends with 1. Returns the exit code.
int RunProgram(int argc, char** argv);

// What runs on the UI thread once a backend is installed: the single-instance
// check (a second copy ends here, silently; a lock that cannot be taken
// safely is shown in an error box and ends the program with 1), the run modes
// from commandLine, the working directory moved to the program's folder, the
// pictures, then the main dialog in the template media.cfg asks for, modally,
// offering administratorCopy (when given) to an ordinary user. Returns the
// program's exit code (the administrator copy's, when one was started).
int RunApplication(const std::string& commandLine, platform::AdministratorCopy* administratorCopy = nullptr);

// The command-line text after the program name: the arguments joined by
// blanks.
std::string CommandLineText(int argc, char** argv);

}  // namespace app
