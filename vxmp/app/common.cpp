/*
 * Helpers shared by the program: they read settings from configuration files, format text within a
 * size limit and show system errors in message boxes. ReportLastError fetches the system's last
 * error code and FormatSystemError puts it into words. That code is shared state, so a report
 * belongs close after the failed call, before another one can replace it. VerboseMode decides
 * whether the lesser messages appear.
 */
#include "app/common.h"

#include "app/config_file.h"
#include "app/runmodes.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "ui/layer.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <strings.h>

namespace app {

namespace {

void ReleaseLineBuffer(platform::PageBuffer& buffer) {
  if (!buffer.Release()) ReportFreeError();
}

}  // namespace

bool GetConfigValue(std::string_view fileName, std::optional<std::string_view> section, std::string_view key,
                    bool prefixMatch, std::string* value, size_t valueSize, const LineCallback& callback,
                    bool continuation) {
  // From a successful allocation on, each way out must pass through ReleaseLineBuffer.
  platform::PageBuffer buffer;
  if (!buffer.Allocate(kConfigLineBuffer)) {
    ReportLastError(false, "Configuration buffer memory allocation", "Error");
    return false;
  }
  std::span<char> line = buffer.Bytes();
  platform::TextFile file;
  if (!file.OpenRead(fileName)) {
    std::string text;
    SAFE_FORMAT(text, kConfigLineBuffer, false, "Opening %.*s", static_cast<int>(fileName.size()), fileName.data());
    // Shown in verbose mode only, as a caller may well go on with a default, as VerifyWritesWanted
    // does. It comes before the release, which could change the error code.
    ReportLastError(true, text, "File Open Failed");
    ReleaseLineBuffer(buffer);
    return false;
  }

  ConfigQuery query{section, key, prefixMatch, value, valueSize, callback ? &callback : nullptr, continuation};
  bool found = ScanConfigFile(file, line, query);
  file.Close();
  ReleaseLineBuffer(buffer);
  return found;
}

unsigned GetDiagVersion(std::string_view fileName, std::string& version) {
  version = "Unknown";
  platform::TextFile file;
  // The caller gets the error code and the version stays "Unknown". A file without the heading
  // also leaves "Unknown", but returns 0.
  if (!file.OpenRead(fileName)) return platform::GetLastSystemError();
  std::array<char, 256> line;
  while (auto n = file.ReadLine(line)) {
    if (line[0] == ';' || line[0] == '#') continue;
    std::string_view text(line.data(), *n);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // The length is checked first so that the comparison stays inside the text. Case is ignored,
    // and more text may follow the bracket.
    if (text.size() < 13 || strncasecmp(text.data(), "[DiagVersion]", 13) != 0) continue;
    std::array<char, 32> next;
    // Only the line straight after the heading counts. Its end is trimmed, so "1.20 " becomes
    // "1.20".
    if (auto m = file.ReadLine(next)) {
      std::string v(next.data(), *m);
      while (!v.empty() && static_cast<signed char>(v.back()) <= 32) v.pop_back();
      version = v;
    }
    break;
  }
  file.Close();
  return 0;
}

int SafeFormat(std::string& buffer, size_t bufferSize, bool essential, const char* sourceUnit, unsigned sourceLine,
               const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first call only measures but uses up its argument list, so it works on a copy and leaves
  // args for the second.
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(needed > 0 ? static_cast<size_t>(needed) : 0, '\0');
  if (needed > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);

  // bufferSize counts a closing null as a C buffer would: 16 holds 15 characters, and a longer
  // text is cut to 15 and gives -1.
  if (text.size() + 1 <= bufferSize) {
    buffer = text;
    return static_cast<int>(text.size());
  }
  buffer.assign(text, 0, bufferSize == 0 ? 0 : bufferSize - 1);
  if (essential || VerboseMode()) {
    std::array<char, 128> message;
    std::snprintf(message.data(), message.size(), "Fatal program error at File: %s, Line: %u!", sourceUnit,
                  sourceLine);
    ui::MessageBox(ui::MainWindow(), message.data(), "Buffer Overrun", ui::MB_ICONEXCLAMATION);
    // An essential text must not be used when cut, so the program ends here; other callers go on
    // with the shortened text.
    if (essential) platform::TerminateProgram(1);
  }
  return -1;
}

void FormatSystemError(std::string& buffer, size_t bufferSize, unsigned errorCode, std::string_view operation) {
  // A string_view need not end in a null, which %s relies on.
  std::string op(operation);
  if (std::optional<std::string> text = platform::SystemErrorText(errorCode)) {
    SAFE_FORMAT(buffer, bufferSize, false, "%s failed with error %d: %s", op.c_str(), static_cast<int>(errorCode),
                text->c_str());
  } else {
    SAFE_FORMAT(buffer, bufferSize, false, "%s failed with error %d.", op.c_str(), static_cast<int>(errorCode));
  }
}

unsigned ReportLastError(bool verboseOnly, std::string_view operation, std::string_view caption) {
  unsigned code = platform::GetLastSystemError();
  // A code of 0 shows nothing, even when the caller has seen a failure.
  if (code != 0 && (!verboseOnly || VerboseMode())) {
    std::string text;
    FormatSystemError(text, 512, code, operation);
    ui::MessageBox(ui::MainWindow(), text, std::string(caption), ui::MB_ICONEXCLAMATION);
  }
  return code;
}

void ReportFreeError() {
  if (VerboseMode() && platform::GetLastSystemError() != 0) {
    ReportLastError(false, "Failed to free memory", "Error");
  }
}

bool IsAdministrator() { return platform::IsEffectiveRoot(); }

bool VerifyWritesWanted() {
  std::string value;
  // A missing file or key means yes. Only the four words below turn it off, in any case: "no"
  // does, "none" does not.
  if (!GetConfigValue("media.cfg", std::nullopt, "VerifyWrites", false, &value, 16)) return true;
  for (const char* off : {"No", "Off", "False", "0"}) {
    if (strcasecmp(value.c_str(), off) == 0) return false;
  }
  return true;
}

}  // namespace app
