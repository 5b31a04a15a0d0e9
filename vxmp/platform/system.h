// Process-wide services of the operating system: the thread's last error,
// error texts, the administrator test, the program's own path and the
// working directory. Everything here is safe to call from any thread.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The calling thread's last system error code (0 = none). Platform calls that
// fail store errno here; successful calls leave it alone, as Windows does, so a
// caller that wants a clean slate sets 0 first.
unsigned GetLastSystemError();
void SetLastSystemError(unsigned code);
// Stores the current errno as the last error and returns it.
unsigned SetLastErrorFromErrno();

// The system's text for an error code, without a line end ("Success" for 0,
// as the C library has it); nothing when the C library does not know the
// number.
std::optional<std::string> SystemErrorText(unsigned code);

// True when the effective user is root (the administrators' group of Linux).
bool IsEffectiveRoot();

// Absolute path of the running program (at most maxChars characters), or
// nothing with the last error set.
std::optional<std::string> ProgramPath(size_t maxChars);

// The working directory; nothing (last error set) when it cannot be read or
// is longer than maxChars characters.
std::optional<std::string> GetWorkingDirectory(size_t maxChars);
// Changes the working directory; false with the last error set on failure.
bool SetWorkingDirectory(const std::string& path);

// Ends the process at once with the given code, after flushing the C streams.
// Used where the program must stop from any thread (buffer overrun, script
// failure); no destructors run.
[[noreturn]] void TerminateProgram(int exitCode);

}  // namespace platform
