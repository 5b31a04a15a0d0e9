#include "shell/shell_commands.h"

#include <strings.h>

#include <cstdlib>
#include <vector>

#include "base/console.h"
#include "base/error_codes.h"
#include "base/text.h"
#include "shell/dispatcher.h"
#include "shell/help_text.h"
#include "shell/shell_state.h"

namespace {

constexpr const char* kHelpHeader =
    "\nCommand      Usage                          Description\n"
    "------------ ------------------------------ ----------------------------\n";

constexpr const char* kHelpFooter[] = {
    "----------",
    " NOTES: ",
    "  -VERBOSE at the end of any line enables Verbose Mode, for that",
    "       line only.",
    "  SYS: - The current FAT16 drive being processed.",
    "     NOTE: SYS: Filename/Paths MUST use \\ separators.",
    "  Local File-System Filename/Paths should use what the Local",
    "     File-System expects, / or \\",
    "  %var% type references can be used to substitute environment",
    "     variables into commands. These variables can be local or",
    "     global. %$?% or %errorlevel% is the return code of the",
    "     previous command.",
    "  Error Conditions are indicated by return codes 700 and above.",
};

void PrintRowLine(Console& console, const CommandEntry& row) {
  console.PrintToConsole("%-12s %-30s %s\n", row.name, row.usage, row.description);
}

// The entry's text (whole lines) when the command has one, then an empty line.
void PrintExtendedHelp(Console& console, const CommandEntry& row) {
  if (const char* text = FindExtendedHelp(row.name)) console.PrintText(text);
  console.PrintText("\n");
}

bool EqualsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

int SetCommand(ShellState& state, std::string&, const TokenArray&, unsigned count) {
  if (count < 2) {
    std::vector<LocalEnvironment::Entry> snapshot = state.environment.entries();
    for (const LocalEnvironment::Entry& e : snapshot) {
      state.console.PrintBright(kColorGreen, e.name.substr(0, 127));
      state.console.PrintText("=" + e.value + "\n");
    }
    return state.ErrorLevel;
  }
  const std::string& raw = state.RawCommandLine;
  size_t i = 0;
  while (i < raw.size() && raw[i] == ' ') ++i;
  while (i < raw.size() && raw[i] != ' ') ++i;
  while (i < raw.size() && raw[i] == ' ') ++i;
  state.environment.EnvPutValue(raw.substr(i));
  return state.ErrorLevel;
}

int ErrorCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned) {
  int n = std::abs(LeadingNumber(tokens[1]));
  std::string text = ErrorText(n);
  message = text.empty() ? StrFormat("%d - Unknown Error Number", n) : StrFormat("%d - %s", n, text.c_str());
  return state.ErrorLevel;
}

int ErrorLevelCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count) {
  if (count < 2) {
    message = StrFormat("ERRORLEVEL: %d", state.ErrorLevel);
    return state.ErrorLevel;
  }
  return std::abs(LeadingNumber(tokens[1]));
}

int ShowErrorsCommand(ShellState& state, std::string&, const TokenArray&, unsigned) {
  for (const ErrorTableEntry& e : ErrorTable) state.console.PrintToConsole("%d - %s - {internal}\n", e.code, e.name);
  return state.ErrorLevel;
}

int LogAllCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count) {
  if (count > 1 && !EqualsNoCase(tokens[1], "ON") && !EqualsNoCase(tokens[1], "OFF")) {
    message = StrFormat("Invalid Option: %s", tokens[1].c_str());
    return 0;
  }
  if (count > 1) state.console.SetLogMode(EqualsNoCase(tokens[1], "ON"));
  message = StrFormat("LOG Mode: %s", state.console.LogMode() ? "Enabled" : "Disabled");
  return 0;
}

int VerboseCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count) {
  if (count > 1 && !EqualsNoCase(tokens[1], "ON") && !EqualsNoCase(tokens[1], "OFF")) {
    message = StrFormat("Invalid Option: %s", tokens[1].c_str());
    return state.ErrorLevel;
  }
  if (count > 1) state.console.SetVerboseMode(EqualsNoCase(tokens[1], "ON"));
  message = StrFormat("Verbose Mode: %s", state.console.VerboseMode() ? "Verbose" : "Quiet");
  return state.ErrorLevel;
}

int HelpCommand(ShellState& state, std::string&, const TokenArray& tokens, unsigned count) {
  Console& console = state.console;
  if (count > 1 && strncasecmp(tokens[1].c_str(), "-A", 2) == 0) {
    PrintHelpListing(console, true);
    return 0;
  }
  const CommandEntry* row = count > 1 ? FindCommand(tokens[1]) : nullptr;
  if (!row) {
    PrintHelpListing(console, false);
    return 0;
  }
  console.PrintText(kHelpHeader);
  PrintRowLine(console, *row);
  PrintExtendedHelp(console, *row);
  return 0;
}

void PrintHelpListing(Console& console, bool extended) {
  console.PrintText(kHelpHeader);
  for (const CommandEntry& row : CommandTable) {
    PrintRowLine(console, row);
    if (extended) PrintExtendedHelp(console, row);
  }
  for (const char* line : kHelpFooter) console.PrintToConsole("%s\n", line);
}
