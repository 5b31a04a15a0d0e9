// Process-wide services of the operating system: the thread's last error,
// error texts, the administrator test, the program's own path and the
// working directory. Everything here is safe to call from any thread.
// system.cpp is the Linux unit, system_win32.cpp the Windows one (Windows's
// own last error and texts; the administrator test is membership of the local
// Administrators group).
#pragma once

#include <cerrno>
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

// The codes the units set for failures of their own, as each system numbers
// them (Linux: errno values; Windows: its error codes, written out here so
// that this header needs no system header).
#ifdef _WIN32
constexpr unsigned kErrorNotFound = 2;       // ERROR_FILE_NOT_FOUND
constexpr unsigned kErrorRefused = 5;        // ERROR_ACCESS_DENIED: not ours, or a link
constexpr unsigned kErrorNoMedium = 21;      // ERROR_NOT_READY
constexpr unsigned kErrorNotSupported = 50;  // ERROR_NOT_SUPPORTED
constexpr unsigned kErrorNoDevice = 55;      // ERROR_DEV_NOT_EXIST
constexpr unsigned kErrorInvalid = 87;       // ERROR_INVALID_PARAMETER
constexpr unsigned kErrorNoSpace = 112;      // ERROR_DISK_FULL
constexpr unsigned kErrorBusy = 170;         // ERROR_BUSY
constexpr unsigned kErrorTooLong = 206;      // ERROR_FILENAME_EXCED_RANGE
constexpr unsigned kErrorIo = 1117;          // ERROR_IO_DEVICE
constexpr unsigned kErrorTimedOut = 1460;    // ERROR_TIMEOUT
#else
constexpr unsigned kErrorNotFound = ENOENT;
constexpr unsigned kErrorRefused = EPERM;
constexpr unsigned kErrorNoMedium = ENOMEDIUM;
constexpr unsigned kErrorNotSupported = ENOTTY;
constexpr unsigned kErrorNoDevice = ENODEV;
constexpr unsigned kErrorInvalid = EINVAL;
constexpr unsigned kErrorNoSpace = ENOSPC;
constexpr unsigned kErrorBusy = EBUSY;
constexpr unsigned kErrorTooLong = ENAMETOOLONG;
constexpr unsigned kErrorIo = EIO;
constexpr unsigned kErrorTimedOut = ETIMEDOUT;
#endif

// The system's text for an error code, without a line end ("Success" for 0,
// as the C library has it); nothing when the C library does not know the
// number.
std::optional<std::string> SystemErrorText(unsigned code);

// True when the effective user is root (the administrators' group of Linux);
// on Windows, when the token is a member of the local Administrators group.
bool IsEffectiveRoot();

// What separates the folders of a path: "/", and on Windows also "\\"
// (the first is the system's own).
#ifdef _WIN32
constexpr const char* kPathSeparators = "\\/";
#else
constexpr const char* kPathSeparators = "/";
#endif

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
