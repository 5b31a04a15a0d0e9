// The command table and the one dispatcher for every command line: the program's command
// line, prompt lines, batch lines and IF operations.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "commands/command.h"

struct ShellState;

// The shell's own commands (batch files, the environment, error levels, help, the console's
// modes) work on the shell's state: (state, message, tokens, count) -> new error level.
using ShellCommandHandler = int (*)(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count);

constexpr unsigned kNoLimit = 65535;

struct CommandEntry {
  const char* name;            // matched ignoring case
  CommandHandler handler;      // a command on the partition,
  ShellCommandHandler shell;   // or one of the shell's own; neither for EXIT and QUIT
  unsigned min_params;
  unsigned max_params;  // kNoLimit: no limit
  const char* usage;
  const char* description;
};

constexpr size_t kCommandCount = 50;
// The 50 rows in their fixed order; the first row whose name matches wins.
extern const std::array<CommandEntry, kCommandCount> CommandTable;
// The row named `name` (any case), or null.
const CommandEntry* FindCommand(const std::string& name);

// Runs the tokenized command, or the interactive prompt when none was tokenized.
// message: the caller's buffer, or null for the state's MessageBuffer. 1 when the caller
// should stop (also once the run has stopped at once, 254, 762 or 763).
int ExecuteCommandLine(ShellState& state, std::string* message);
// "$?=%d" and "ERRORLEVEL=%d" into the local environment.
void PublishErrorLevel(ShellState& state, int value);
