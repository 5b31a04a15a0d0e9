// .F16 batch files (local text files of shell commands), their labels and GOTO, the IF
// construct, CALL, EXITALL, IFEXIST and AUTOLOAD.F16.
#pragma once

#include <optional>
#include <string>

#include "commands/command.h"

struct ShellState;

// Longest batch line that runs. A longer one is not run in pieces (a cut command could do
// harm): the file stops there with INVALID_COMMAND_ENCOUNTERED.
constexpr size_t kBatchLineLimit = 510;
// Batch files running inside each other at most. Each level holds an open file and stack,
// so a file that calls itself is refused at this depth instead of exhausting either.
constexpr int kBatchNestingLimit = 500;
// Longest label a GOTO keeps, without its colon.
constexpr size_t kLabelLimit = 40;

// Runs the local file `name` line by line through the dispatcher with `message` (null:
// the default buffer). Returns ErrorLevel at its end: 1 when the file is missing or would
// nest deeper than kBatchNestingLimit,
// TARGET_LABEL_MISSING when a GOTO found no label (LabelAbortFlag then stops the calling
// files too). EchoFlag is what it was when the file started.
int RunBatchFile(ShellState& state, std::string* message, const std::string& name);

// Inside a batch file: none clears the pending jump; a text is cut to 40 characters,
// trimmed and stored with a leading ':' (added when missing). Does nothing at the prompt.
void SetGotoLabel(ShellState& state, const std::optional<std::string>& label);
// The pending label, cleared by taking it; none when no jump is pending.
std::optional<std::string> TakeGotoLabel(ShellState& state);

// Runs AUTOLOAD.F16 of the current local directory when it exists (after a mount).
void RunAutoloadFile(ShellState& state);

int CallCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count);
int GotoCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count);
int ExitAllCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count);
int IfCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count);
// IFEXIST and IFEXISTS: 0 when a partition entry matches, else 1; no message.
int IfExistCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count);
