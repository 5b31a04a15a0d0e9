// The shell's own commands besides those of batch files: SET, ERROR, ERRORLEVEL,
// SHOWERRORS, LOGALL, VERBOSE and HELP/?.
#pragma once

#include <string>

#include "commands/command.h"

class Console;
struct ShellState;

int SetCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count);
int ErrorCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count);
int ErrorLevelCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count);
int ShowErrorsCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count);
int LogAllCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count);
int VerboseCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count);
// HELP and ?: 0.
int HelpCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count);

// Header, one line per command row and the footer; with extended, each row's help text.
void PrintHelpListing(Console& console, bool extended);
