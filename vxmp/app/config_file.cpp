/*
 * Answers one query against an open configuration file in a single forward pass. ScanConfigFile
 * reads a line, ParseLine cuts it into key part and value, KeyMatches compares the key part with
 * the section name or the key, and CopyCut stores what fits. The parsed views point into the
 * caller's line buffer, so a result must be copied out before the next read.
 */
#include "app/config_file.h"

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

// Skips leading blanks, then leading "=" or ":" characters; the key part ends at the next "=", ":"
// or line feed. " Package = A:B" gives the key "Package" and the value "A:B", since only the first
// separator counts. A line without a key part gives nullopt, so a returned key is never empty and
// front() may be called on it.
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

// The length test comes first because the views are not zero-ended and strncasecmp may read
// key.size() bytes of each.
bool KeyMatches(std::string_view keyPart, std::string_view key, bool prefix) {
  if (prefix ? keyPart.size() < key.size() : keyPart.size() != key.size()) return false;
  return strncasecmp(keyPart.data(), key.data(), key.size()) == 0;
}

// bufferSize must be at least 1, or the subtraction wraps; wantValue in ScanConfigFile sees to
// that.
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

}  // namespace

bool ScanConfigFile(platform::TextFile& file, std::span<char> line, const ConfigQuery& query) {
  bool sectionGiven = query.section.has_value();
  bool inSection = !sectionGiven || query.section->empty();
  bool found = false;
  bool callbackMode = false;
  bool wantValue = query.value != nullptr && query.valueSize > 0;
  while (auto n = file.ReadLine(line)) {
    std::optional<ConfigLine> parsed = ParseLine(std::string_view(line.data(), *n));
    if (!parsed) continue;
    std::string_view keyPart = parsed->key;
    if (callbackMode) {
      if (keyPart.front() == ';') continue;
      if (keyPart.front() == '[') break;
      std::string entry(keyPart);
      if ((*query.callback)(entry)) break;
      continue;
    }
    if (keyPart.front() == '[' && inSection && sectionGiven) break;  // the section is over
    if (!inSection) {
      // The header line only opens the section; it is not itself tried as a key.
      inSection = KeyMatches(keyPart, *query.section, false);
      continue;
    }
    if (!KeyMatches(keyPart, query.key, query.prefixMatch)) continue;
    found = true;
    if (wantValue) {
      if (!parsed->value || parsed->value->empty()) {
        // found stays true, so a key that never gets a value returns true with an empty output.
        query.value->clear();
        continue;
      }
      CopyCut(*query.value, *parsed->value, query.valueSize);
      if (query.continuation) AppendContinuation(file, line, *query.value, query.valueSize);
      break;
    }
    if (query.callback == nullptr) break;
    callbackMode = true;
  }

  return found;
}

}  // namespace app
