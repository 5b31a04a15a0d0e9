/*
 * Turns a line of text into tokens and runs the matching row of CommandTable. TokenizeCommandLine
 * fills the shared Tokens, TokenCount and RawCommandLine, and ExecuteCommandLine works from them,
 * so tokenizing has to come first; with no tokens it becomes the interactive prompt loop instead.
 * A handler's return value becomes ErrorLevel and is copied into the environment, and the text it
 * leaves in the message buffer is printed after it returns.
 */
#include "shell/dispatcher.h"

#include <strings.h>

#include <cctype>
#include <climits>

#include "fat/names_paths.h"
#include "platform/platform.h"
#include "shell/console.h"
#include "shell/environment.h"
#include "shell/error_codes.h"
#include "shell/line_editor.h"

TokenArray Tokens;
unsigned TokenCount = 0;
std::string RawCommandLine;
std::string MessageBuffer;
int ErrorLevel = 0;
int64_t CommandStartTime = 0;
int64_t ShellStartTime = 0;
bool QuietLineFlag = false;
bool EchoFlag = true;
bool PromptActiveFlag = false;
bool ExitAllFlag = false;
bool LabelAbortFlag = false;
int BatchDepth = 0;

bool EchoInEffect() { return EchoFlag && !QuietLineFlag; }

namespace {

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsCommentOrLabel(const std::string& first) {
  return (!first.empty() && (first[0] == ':' || first[0] == ';')) || strcasecmp(first.c_str(), "REM") == 0;
}

// Variable and environment copies change together, so %ERRORLEVEL% on the next line expands to the
// level just set.
void SetLevel(int level) {
  ErrorLevel = level;
  PublishErrorLevel(level);
}

}  // namespace

int LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    value = value * 10 + (text[i++] - '0');
    // Clamping after each digit keeps the product inside long long however many digits follow:
    // "-99999999999" gives -2147483647.
    if (value > INT_MAX) value = INT_MAX;
  }
  return static_cast<int>(negative ? -value : value);
}

unsigned SplitTokens(const std::string& text, TokenArray& tokens, bool (*is_separator)(char),
                     unsigned limit) {
  if (!is_separator) is_separator = IsWhiteSpace;
  if (limit > kMaxTokens) limit = kMaxTokens;
  unsigned count = 0;
  size_t i = 0;
  while (count < limit) {
    while (i < text.size() && is_separator(text[i])) ++i;
    if (i >= text.size()) break;
    size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    // Slots from count onward keep their old contents, so a caller that reuses the array must
    // clear it first, as TokenizeCommandLine does.
    tokens[count++] = text.substr(start, i - start);
  }
  return count;
}

unsigned TokenizeCommandLine(const std::string* text, size_t buffer_size) {
  for (std::string& t : Tokens) t.clear();
  TokenCount = 0;
  if (!text) return 0;
  std::string line = *text;
  ExpandVariables(line, buffer_size);
  RawCommandLine = line.substr(0, 255);
  TokenCount = SplitTokens(line, Tokens, nullptr, kMaxTokens);
  // The tokens and RawCommandLine stay filled for a comment; the zero count alone marks it as
  // nothing to run.
  if (TokenCount > 0 && IsCommentOrLabel(Tokens[0])) TokenCount = 0;
  return TokenCount;
}

void PublishErrorLevel(int value) {
  EnvPutValue(StrFormat("$?=%d", value));
  EnvPutValue(StrFormat("ERRORLEVEL=%d", value));
}

const CommandEntry* FindCommand(const std::string& name) {
  for (const CommandEntry& row : CommandTable) {
    if (strcasecmp(row.name, name.c_str()) == 0) return &row;
  }
  return nullptr;
}

int NotAvailableCommand(std::string& message, const TokenArray&, unsigned) {
  message = "Not Available In This Build";
  return INVALID_COMMAND_ENCOUNTERED;
}

namespace {

// Runs one tokenized command (steps 4 to 11); 1 when the caller should stop.
int RunCommand(std::string& message) {
  int result = 0;
  QuietLineFlag = !Tokens[0].empty() && Tokens[0][0] == '@';
  // FindCommand compares whole names, so the '@' must go before the lookup.
  if (QuietLineFlag) Tokens[0].erase(0, 1);

  const CommandEntry* row = FindCommand(Tokens[0]);
  if (!row) {
    message = StrFormat("Invalid Command [%s] Encountered. [HELP/?]\n", Tokens[0].c_str());
    PrintText(message);
    SetLevel(INVALID_COMMAND_ENCOUNTERED);
    return (ExitAllFlag || LabelAbortFlag) ? 1 : 0;
  }

  message.clear();
  if (BatchDepth > 0 && EchoInEffect()) {
    PrintBright(kColorGreen, StrFormat("%s> %s\n", BuildPrompt().c_str(), RawCommandLine.c_str()));
  }

  if (!row->handler) {  // EXIT and QUIT
    // At the prompt this ends the shell. Inside a batch the flag stays as it was and the caller
    // just gets 1. Without a parameter the previous ErrorLevel is kept and published again.
    if (PromptActiveFlag && BatchDepth == 0) ExitAllFlag = true;
    if (TokenCount > 1) ErrorLevel = LeadingNumber(Tokens[1]);
    PublishErrorLevel(ErrorLevel);
    message.clear();
    result = 1;
  } else {
    unsigned count = TokenCount;
    // A trailing -VERBOSE is hidden from both the handler and the parameter check: "DIR X
    // -VERBOSE" has count 3, which drops to 2, so p is 1. The previous mode is put back below even
    // when the check fails.
    bool suffix = strcasecmp(Tokens[count - 1].c_str(), "-VERBOSE") == 0 && count > 1;
    bool verbose_before = false;
    if (suffix) {
      verbose_before = VerboseMode();
      SetVerboseMode(true);
      --count;
    }
    unsigned p = count - 1;
    // The check is skipped only when both limits are kNoLimit; a row with just max_params at
    // kNoLimit still has its minimum enforced.
    bool limited = !(row->min_params == kNoLimit && row->max_params == kNoLimit);
    if (limited && (p < row->min_params || p > row->max_params)) {
      if (row->min_params == row->max_params || row->max_params == kNoLimit) {
        message = StrFormat("Invalid number of parameters\n  Expected %d parameters.", row->min_params);
      } else {
        message = StrFormat("Invalid number of parameters\n  Expected %d to %d parameters.",
                            row->min_params, row->max_params);
      }
      SetLevel(INVALID_PARAMETER_COUNT);
    } else {
      CommandStartTime = platform::NowSeconds();
      int level = row->handler(message, Tokens, count);
      SetLevel(level);
    }
    if (suffix) SetVerboseMode(verbose_before);
  }

  // At most 1023 characters are kept, leaving room for a terminator in the nominal buffer size.
  if (message.size() >= kMessageBufferSize) message.resize(kMessageBufferSize - 1);
  if (!message.empty()) PrintToConsole("[%s] %s\n", UpperAscii(row->name).c_str(), message.c_str());
  if (ExitAllFlag || LabelAbortFlag) result = 1;
  return result;
}

}  // namespace

int ExecuteCommandLine(std::string* buffer) {
  std::string& message = buffer ? *buffer : MessageBuffer;
  if (TokenCount > 0 && !Tokens[0].empty()) return RunCommand(message);

  int result = 0;
  for (;;) {
    int64_t now = platform::NowSeconds();
    PromptActiveFlag = true;
    for (std::string& t : Tokens) t.clear();
    TokenCount = 0;
    // Zero means no start time is pending, so after a blank line, a comment or a rejected command
    // CMD_SECONDS keeps its earlier value.
    if (CommandStartTime != 0) {
      EnvPutValue(StrFormat("CMD_SECONDS=%ld", static_cast<long>(now - CommandStartTime)));
      CommandStartTime = 0;
    }
    int read = ReadCommandLine();
    now = platform::NowSeconds();
    EnvPutValue(StrFormat("SHELL_SECONDS=%ld", static_cast<long>(now - ShellStartTime)));
    PrintText("\n");
    if (read == 0 || AbortCode != 0) return result;
    if (TokenCount == 0) continue;
    // A 1 is remembered for the return value but does not end the loop; that takes ExitAllFlag, a
    // zero from ReadCommandLine or a set AbortCode.
    if (RunCommand(message) != 0) result = 1;
    if (ExitAllFlag) return result;
  }
}
