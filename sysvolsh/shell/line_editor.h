// The prompt text and the interactive line editor with its history.
#pragma once

#include <string>

struct ShellState;

// "SYS:[UP,1,DE]:" followed by the current directory path.
std::string BuildPrompt(const ShellState& state);

// Reads and tokenizes one line at the prompt. Returns 1 when a line with tokens was read
// or an abort event arrived, 0 when the input has ended (the prompt then ends like EXIT).
int ReadCommandLine(ShellState& state);
