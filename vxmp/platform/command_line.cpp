// The Windows C runtime's rules for splitting a command line, the same on
// every system (Linux's processes get their arguments split this way).
#include "platform/process.h"

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string ParseProgramName(std::string_view s, size_t& i) {
  std::string name;
  bool quoted = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && IsBlank(c)) {
      break;
    } else {
      name += c;
    }
  }
  return name;
}

std::string ParseArgument(std::string_view s, size_t& i) {
  std::string arg;
  bool quoted = false;
  while (i < s.size()) {
    char c = s[i];
    if (!quoted && IsBlank(c)) break;
    if (c == '\\') {
      size_t run = 0;
      while (i + run < s.size() && s[i + run] == '\\') ++run;
      if (i + run < s.size() && s[i + run] == '"') {
        arg.append(run / 2, '\\');
        i += run;
        if (run % 2 == 1) {
          arg += '"';
          ++i;
        }
      } else {
        arg.append(run, '\\');
        i += run;
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
        arg += '"';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      continue;
    }
    arg += c;
    ++i;
  }
  return arg;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
  if (i >= commandLine.size()) return args;
  args.push_back(ParseProgramName(commandLine, i));
  for (;;) {
    while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
    if (i >= commandLine.size()) break;
    args.push_back(ParseArgument(commandLine, i));
  }
  return args;
}

}  // namespace platform
