// The split of a command line into its words, for every command line: the program's
// command line, prompt lines, batch lines and IF operations.
#pragma once

#include <string>

#include "commands/command.h"

struct ShellState;

// Splits text at separators (white space when none is given) into at most `limit` tokens.
unsigned SplitTokens(const std::string& text, TokenArray& tokens, bool (*is_separator)(char), unsigned limit);
// Expands variables (cut to buffer_size - 1), keeps RawCommandLine, splits into the state's
// Tokens. Comment and label lines (";", ":", REM) give 0 tokens. A null text gives 0.
unsigned TokenizeCommandLine(ShellState& state, const std::string* text, size_t buffer_size);
