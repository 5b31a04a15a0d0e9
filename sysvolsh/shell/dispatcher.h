// One tokenizer and one dispatcher for every command line: the program's command line,
// prompt lines, batch lines and IF operations.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "shell/command_handler.h"

constexpr unsigned kNoLimit = 65535;

struct CommandEntry {
  const char* name;        // matched ignoring case
  CommandHandler handler;  // none for EXIT and QUIT, which the dispatcher runs itself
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

// The tokens of the last tokenized line and their count.
extern TokenArray Tokens;
extern unsigned TokenCount;
// The first 255 characters of the last tokenized line after variable expansion.
extern std::string RawCommandLine;
// The default message buffer; its last text serves the exit report.
extern std::string MessageBuffer;
constexpr size_t kMessageBufferSize = 1024;

// Error level of the last command; the exit code when the program ends.
extern int ErrorLevel;
extern int64_t CommandStartTime;
extern int64_t ShellStartTime;

extern bool QuietLineFlag;
extern bool EchoFlag;
extern bool PromptActiveFlag;
extern bool ExitAllFlag;
extern bool LabelAbortFlag;
extern int BatchDepth;
// Echo is in effect when EchoFlag is set and the line did not begin with '@'.
bool EchoInEffect();

// Splits text at separators (white space when none is given) into at most `limit` tokens.
unsigned SplitTokens(const std::string& text, TokenArray& tokens, bool (*is_separator)(char),
                     unsigned limit);
// Expands variables (cut to buffer_size - 1), keeps RawCommandLine, splits into Tokens.
// Comment and label lines (";", ":", REM) give 0 tokens. A null text gives 0.
unsigned TokenizeCommandLine(const std::string* text, size_t buffer_size);
// Runs the tokenized command, or the interactive prompt when none was tokenized.
// message: the caller's buffer, or null for MessageBuffer. 1 when the caller should stop.
int ExecuteCommandLine(std::string* message);
// "$?=%d" and "ERRORLEVEL=%d" into the local environment.
void PublishErrorLevel(int value);

// The leading decimal number of a text, like atoi (sign honoured, 0 without digits),
// saturated to +-INT_MAX so that its absolute value always exists.
int LeadingNumber(const std::string& text);

// Handler of rows whose command this build does not have yet.
int NotAvailableCommand(std::string& message, const TokenArray& tokens, unsigned count);
