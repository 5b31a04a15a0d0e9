// The configuration readers and shared helpers of vxmp: the one reader of
// media.cfg and Version.txt, the version-file reader, bounded formatting,
// system-error reports and the administrator test. No state of their own;
// callable from the UI thread and from workers alike.
#pragma once

#include "app/config_file.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// GetConfigValue: looks in fileName (matched without regard to case) for key.
// - section: the bracketed section name ("[HDD]"); nothing = the whole file;
//   "" = the lines before the first header.
// - key: compared without regard to case, whole or (prefixMatch) as a prefix
//   of the key part; in a whole-file search also a bracketed header name.
// - value, valueSize: output and its size in bytes (the text gets at most
//   valueSize - 1 characters; a longer value is cut to fit). nullptr or 0 = no
//   output. A matched line without a value empties the output and the search
//   goes on (a later line may supply one).
// - callback: with no value wanted, hands each later entry line's key part to
//   callback (comments ";" skipped) until one begins with "[" or it returns
//   true.
// - continuation: append the following lines, each after one blank, until a
//   line containing ":" (used for "Computers").
// Returns true when the key or header was found, whatever was copied; false
// when not found or the file cannot be opened (reported in verbose mode only).
bool GetConfigValue(std::string_view fileName, std::optional<std::string_view> section,
                    std::string_view key, bool prefixMatch, std::string* value, size_t valueSize,
                    const LineCallback& callback = {}, bool continuation = false);

// GetDiagVersion: sets version to "Unknown", then to the line after the
// "[DiagVersion]" header of fileName (at most 31 characters, trailing bytes of
// signed value <= 32 removed). Returns 0, or the system error of opening the
// file.
unsigned GetDiagVersion(std::string_view fileName, std::string& version);

// SafeFormat: printf into buffer as if it were bufferSize bytes: it gets at
// most bufferSize - 1 characters. Returns the text's length, or -1 when it was
// cut. A cut text shows "Fatal program error at File: %s, Line: %u!" (caption
// "Buffer Overrun") when the call is essential or verbose mode is on; an
// essential call then ends the program with exit code 1.
int SafeFormat(std::string& buffer, size_t bufferSize, bool essential, const char* sourceUnit,
               unsigned sourceLine, const char* format, ...) __attribute__((format(printf, 6, 7)));

// SafeFormat with this call site's file name and line.
#define SAFE_FORMAT(buffer, size, essential, ...) \
  ::app::SafeFormat(buffer, size, essential, __FILE_NAME__, __LINE__, __VA_ARGS__)

// FormatSystemError: "%s failed with error %d: %s" (operation, code, the
// system's text) or, when the system has no text, "%s failed with error %d.".
void FormatSystemError(std::string& buffer, size_t bufferSize, unsigned errorCode,
                       std::string_view operation);

// ReportLastError: reads the thread's last system error; when it is not 0 and
// (not verboseOnly or verbose mode is on) shows FormatSystemError's text
// (512 bytes) with caption and the exclamation icon, owned by the main window.
// Returns the code (0 = none pending, nothing shown).
unsigned ReportLastError(bool verboseOnly, std::string_view operation, std::string_view caption);

// ReportFreeError: after a failed release of page memory; in verbose mode and
// with a system error pending shows "Failed to free memory" with caption
// "Error".
void ReportFreeError();

// IsAdministrator: the user may write raw devices, burn CDs and update the
// partition (on Linux: the effective user is root).
bool IsAdministrator();

// Whether a medium that was written is read back and compared before success
// is reported: media.cfg's "VerifyWrites" (anywhere in the file) turns it off
// with "No", "Off", "False" or "0". On by default.
bool VerifyWritesWanted();

}  // namespace app
