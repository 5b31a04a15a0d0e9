#include "app/common.h"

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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// One line of media.cfg or Version.txt: its key part and, when an "=" or ":"
// ends the key part, its value.
struct ConfigLine {
  std::string_view key;
  std::optional<std::string_view> value;
};

std::optional<ConfigLine> ParseLine(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  while (i < line.size() && (line[i] == '=' || line[i] == ':')) ++i;
  size_t end = line.find_first_of("=:\n", i);
  if (end == std::string_view::npos) end = line.size();
  ConfigLine parsed;
  parsed.key = line.substr(i, end - i);
  while (!parsed.key.empty() && IsBlank(parsed.key.back())) parsed.key.remove_suffix(1);
  if (parsed.key.empty()) return std::nullopt;
  if (end < line.size() && line[end] != '\n') {
    std::string_view rest = line.substr(end + 1);
    if (size_t lf = rest.find('\n'); lf != std::string_view::npos) rest = rest.substr(0, lf);
    parsed.value = TrimBlanks(rest);
  }
  return parsed;
}

bool KeyMatches(std::string_view keyPart, std::string_view key, bool prefix) {
  if (prefix ? keyPart.size() < key.size() : keyPart.size() != key.size()) return false;
  return strncasecmp(keyPart.data(), key.data(), key.size()) == 0;
}

void CopyCut(std::string& out, std::string_view text, size_t bufferSize) {
  out.assign(text.substr(0, bufferSize - 1));
}

// Appends the continuation lines after a "Computers" line.
void AppendContinuation(platform::TextFile& file, std::span<char> buffer, std::string& out, size_t bufferSize) {
  std::string text = out;
  while (auto n = file.ReadLine(buffer)) {
    std::string_view line(buffer.data(), *n);
    if (line.find(':') != std::string_view::npos) break;
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && (IsBlank(line.back()) || line.back() == '\n')) line.remove_suffix(1);
    text += ' ';
    text += line;
    if (text.size() >= bufferSize - 1) break;  // nothing more would fit
  }
  CopyCut(out, text, bufferSize);
}

void ReleaseLineBuffer(platform::PageBuffer& buffer) {
  if (!buffer.Release()) ReportFreeError();
}

}  // namespace

bool GetConfigValue(std::string_view fileName, std::optional<std::string_view> section, std::string_view key,
                    bool prefixMatch, std::string* value, size_t valueSize, const LineCallback& callback,
                    bool continuation) {
  bool sectionGiven = section.has_value();
  bool inSection = !sectionGiven || section->empty();
  bool found = false;
  bool callbackMode = false;
  bool wantValue = value != nullptr && valueSize > 0;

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
    ReportLastError(true, text, "File Open Failed");
    ReleaseLineBuffer(buffer);
    return false;
  }

  while (auto n = file.ReadLine(line)) {
    std::optional<ConfigLine> parsed = ParseLine(std::string_view(line.data(), *n));
    if (!parsed) continue;
    std::string_view keyPart = parsed->key;
    if (callbackMode) {
      if (keyPart.front() == ';') continue;
      if (keyPart.front() == '[') break;
      std::string entry(keyPart);
      if (callback(entry)) break;
      continue;
    }
    if (keyPart.front() == '[' && inSection && sectionGiven) break;  // the section is over
    if (!inSection) {
      inSection = KeyMatches(keyPart, *section, false);
      continue;
    }
    if (!KeyMatches(keyPart, key, prefixMatch)) continue;
    found = true;
    if (wantValue) {
      if (!parsed->value || parsed->value->empty()) {
        value->clear();
        continue;
      }
      CopyCut(*value, *parsed->value, valueSize);
      if (continuation) AppendContinuation(file, line, *value, valueSize);
      break;
    }
    if (!callback) break;
    callbackMode = true;
  }

  file.Close();
  ReleaseLineBuffer(buffer);
  return found;
}

unsigned GetDiagVersion(std::string_view fileName, std::string& version) {
  version = "Unknown";
  platform::TextFile file;
  if (!file.OpenRead(fileName)) return platform::GetLastSystemError();
  std::array<char, 256> line;
  while (auto n = file.ReadLine(line)) {
    if (line[0] == ';' || line[0] == '#') continue;
    std::string_view text(line.data(), *n);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.size() < 13 || strncasecmp(text.data(), "[DiagVersion]", 13) != 0) continue;
    std::array<char, 32> next;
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
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(needed > 0 ? static_cast<size_t>(needed) : 0, '\0');
  if (needed > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);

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
    if (essential) platform::TerminateProgram(1);
  }
  return -1;
}

void FormatSystemError(std::string& buffer, size_t bufferSize, unsigned errorCode, std::string_view operation) {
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

}  // namespace app
