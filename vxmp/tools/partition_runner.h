// The partition shell runner: every change vxmp makes to the diagnostic
// utility partition is one sysvolsh process started here. In uptest mode the
// five commands of the update are emulated on the local folder C:\UP instead;
// in debug mode the shell runs verbose and its log is collected in vxmp.log.
#pragma once

#include <string>
#include <string_view>

namespace tools {

// The shell's command line for command: ".\UP\sysvolsh.exe /TDE %s", with
// " -VERBOSE" appended in debug mode; formatted into 256 bytes as an
// essential call (a longer line ends the program after "Buffer Overrun").
std::string PartitionShellCommandLine(std::string_view command);

// RunPartitionCommand: runs one shell command (IFEXISTS, COPYHD2SYS,
// COPYSYS2HD, DEL, MD ...) and waits for it. The shell is started directly
// from the package folder with the environment LOGALL=NUL (none at all in
// debug mode). exitCode (if given) is set to 0 first, then to the shell's
// exit code: 0, 1 ("does not exist" from IFEXISTS), 700 .. 766 (the shell's
// error codes, which reach us as 188 .. 254), or 0xC0000000 + signal for a
// shell killed by a signal. Returns 0 when the shell ran, else the system
// error of starting it or of reading its exit code (exit code 0). In verbose
// mode each run shows its execStatus box. In uptest mode see
// PlanEmulation: status 1 when C:\UP is missing or the command is not one
// the emulation knows.
unsigned RunPartitionCommand(std::string_view command, unsigned* exitCode = nullptr);

// What the uptest emulation does for one command (the command is split at
// blanks, tabs and line feeds into a verb and at most two parameters).
struct EmulatedStep {
  enum class Kind {
    Nothing,        // an empty command, or IFEXISTS when no exit code is wanted
    Command,        // text: a command line for RunCommand
    Exists,         // text: the local path whose existence is the exit code
    MakeDirectory,  // text: the local folder to create
    WrongCount,     // text: the operation of the report
    Unsupported,    // text: the operation of the report
  };
  Kind kind = Kind::Nothing;
  std::string text;
};
EmulatedStep PlanEmulation(std::string_view command, bool exitCodeWanted);

}  // namespace tools
