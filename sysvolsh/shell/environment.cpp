/*
 * Keeps the shell's variables as a list of upper-cased names with trimmed values, and substitutes
 * them into command lines. EnvInitLocalEnvironment must run first, because getting or putting a
 * value before it ends the process. EnvPutValue is the one place that adds entries, and it keeps
 * bytes_in_use in step with them.
 */
#include "shell/environment.h"

#include <cctype>
#include <utility>
#include <vector>

#include "fat/names_paths.h"
#include "platform/platform.h"
#include "shell/console.h"
#include "shell/dispatcher.h"
#include "shell/error_codes.h"

namespace {

struct Entry {
  std::string name;
  std::string value;
};

bool initialised = false;
std::vector<Entry> entries;  // in insertion order
size_t bytes_in_use = 0;     // NAME=value plus terminator, per entry

constexpr size_t kWorkArea = 1024;

std::string Trim(std::string s) {
  TrimBlanks(s);
  return s;
}

void RequireInit(const char* what) {
  if (initialised) return;
  platform::WriteStderr(StrFormat("Must call EnvInitLocalEnvironment() before using %s()", what));
  platform::ExitProcess(1);
}

}  // namespace

int EnvInitLocalEnvironment(char** list) {
  if (initialised) return 0;
  // Must be set before the loop, since EnvPutValue exits the process while it is false.
  initialised = true;
  entries.clear();
  bytes_in_use = 0;
  for (char** p = list; p && *p; ++p) {
    std::string entry = *p;
    // Longer entries do not fit the work area of a put; they are left out, not cut.
    if (entry.size() >= kWorkArea) continue;
    if (EnvPutValue(entry) != 0) return UNABLE_TO_ADD_ITEM_TO_LOCAL_ENV;
  }
  return 0;
}

void EnvFreeLocalEnvironment() {
  entries.clear();
  bytes_in_use = 0;
  initialised = false;
}

std::optional<std::string> EnvGetValue(const std::string& name) {
  RequireInit("EnvGetValue");
  std::string key = UpperAscii(name.substr(0, kWorkArea - 1));
  for (const Entry& e : entries) {
    if (e.name == key) return e.value;
  }
  return std::nullopt;
}

int EnvPutValue(const std::string& text) {
  RequireInit("EnvPutValue");
  size_t eq = text.find('=');
  std::string name = UpperAscii(Trim(text.substr(0, eq)));
  std::string value = eq == std::string::npos ? "" : Trim(text.substr(eq + 1));
  // The old entry is removed before the new one is measured, so its space counts as free.
  for (size_t i = 0; i < entries.size();) {
    if (entries[i].name == name) {
      bytes_in_use -= entries[i].name.size() + entries[i].value.size() + 2;
      entries.erase(entries.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  if (value.empty()) return 0;
  // The 3 covers '=', the entry's terminator and the final zero byte: A=12 needs 6 bytes free but
  // adds 5 to bytes_in_use. That spare byte keeps bytes_in_use below kEnvironmentRoom, so the
  // unsigned subtraction cannot wrap.
  if (kEnvironmentRoom - bytes_in_use < name.size() + value.size() + 3) return -1;
  bytes_in_use += name.size() + value.size() + 2;
  entries.push_back({name, value});
  return 0;
}

void ExpandVariables(std::string& line, size_t size) {
  constexpr size_t kWorkCopy = 4095;
  std::string work = line.substr(0, kWorkCopy);
  size_t pos = 0;
  for (;;) {
    size_t open = work.find('%', pos);
    if (open == std::string::npos) break;
    size_t close = work.find('%', open + 1);
    if (close == std::string::npos) break;
    if (close == open + 1) {
      work.erase(open, 1);
      pos = open + 1;
      continue;
    }
    std::string name = work.substr(open + 1, close - open - 1);
    std::optional<std::string> value;
    if (name.size() <= 255) value = EnvGetValue(name);
    if (!value) {
      // An unknown name stays in the line with its percent signs, and its closing '%' cannot open
      // another reference.
      pos = close + 1;
      continue;
    }
    work.replace(open, close - open + 1, *value);
    // Continues after the inserted text, so a '%' inside a value is not expanded again. With X=12,
    // "a%X%b" becomes "a12b" and pos is 3, at the 'b'.
    pos = open + value->size();
    if (work.size() > kWorkCopy) work.resize(kWorkCopy);
  }
  if (size > 0 && work.size() > size - 1) work.resize(size - 1);
  line = work;
}

int SetCommand(std::string&, const TokenArray&, unsigned count) {
  if (count < 2) {
    std::vector<Entry> snapshot = entries;
    for (const Entry& e : snapshot) {
      PrintBright(kColorGreen, e.name.substr(0, 127));
      PrintText("=" + e.value + "\n");
    }
    return ErrorLevel;
  }
  // Works from the raw line because tokens would lose repeated spaces inside a value. The first
  // word is skipped and the rest stored; "SET NAME" without '=' has an empty value and so removes
  // NAME.
  const std::string& raw = RawCommandLine;
  size_t i = 0;
  while (i < raw.size() && raw[i] == ' ') ++i;
  while (i < raw.size() && raw[i] != ' ') ++i;
  while (i < raw.size() && raw[i] == ' ') ++i;
  EnvPutValue(raw.substr(i));
  return ErrorLevel;
}
