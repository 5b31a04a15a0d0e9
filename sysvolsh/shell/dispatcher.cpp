#include "shell/dispatcher.h"

#include <strings.h>

#include <cassert>

#include "base/console.h"
#include "base/error_codes.h"
#include "base/events.h"
#include "base/text.h"
#include "fat/partition.h"
#include "platform/platform.h"
#include "shell/line_editor.h"
#include "shell/shell_state.h"
#include "shell/tokenizer.h"

namespace {

void SetLevel(ShellState& state, int level) {
  state.ErrorLevel = level;
  PublishErrorLevel(state, level);
}

// The run stopped at once (254, 762, 763): nothing more of it happens.
bool Stopped(const ShellState& state) { return state.partition && state.partition->drive.StopCode() != 0; }

int CallHandler(ShellState& state, const CommandEntry& row, std::string& message, unsigned count) {
  if (row.shell) return row.shell(state, message, state.Tokens, count);
  assert(state.partition);
  CommandContext context{*state.partition, state.console,   state.environment, state.RawCommandLine,
                         state.ErrorLevel, state.EchoFlag, state.QuietLineFlag, state.temp_counter};
  return row.handler(context, message, state.Tokens, count);
}

// Runs one tokenized command (steps 4 to 11); 1 when the caller should stop.
int RunCommand(ShellState& state, std::string& message) {
  Console& console = state.console;
  TokenArray& tokens = state.Tokens;
  int result = 0;
  state.QuietLineFlag = !tokens[0].empty() && tokens[0][0] == '@';
  if (state.QuietLineFlag) tokens[0].erase(0, 1);

  const CommandEntry* row = FindCommand(tokens[0]);
  if (!row) {
    message = StrFormat("Invalid Command [%s] Encountered. [HELP/?]\n", tokens[0].c_str());
    console.PrintText(message);
    SetLevel(state, INVALID_COMMAND_ENCOUNTERED);
    return (state.ExitAllFlag || state.LabelAbortFlag) ? 1 : 0;
  }

  message.clear();
  if (state.BatchDepth > 0 && state.EchoInEffect()) {
    console.PrintBright(kColorGreen, StrFormat("%s> %s\n", BuildPrompt(state).c_str(), state.RawCommandLine.c_str()));
  }

  if (!row->handler && !row->shell) {  // EXIT and QUIT
    if (state.PromptActiveFlag && state.BatchDepth == 0) state.ExitAllFlag = true;
    if (state.TokenCount > 1) state.ErrorLevel = LeadingNumber(tokens[1]);
    PublishErrorLevel(state, state.ErrorLevel);
    message.clear();
    result = 1;
  } else {
    unsigned count = state.TokenCount;
    bool suffix = strcasecmp(tokens[count - 1].c_str(), "-VERBOSE") == 0 && count > 1;
    bool verbose_before = false;
    if (suffix) {
      verbose_before = console.VerboseMode();
      console.SetVerboseMode(true);
      --count;
    }
    unsigned p = count - 1;
    bool limited = !(row->min_params == kNoLimit && row->max_params == kNoLimit);
    if (limited && (p < row->min_params || p > row->max_params)) {
      if (row->min_params == row->max_params || row->max_params == kNoLimit) {
        message = StrFormat("Invalid number of parameters\n  Expected %d parameters.", row->min_params);
      } else {
        message = StrFormat("Invalid number of parameters\n  Expected %d to %d parameters.", row->min_params,
                            row->max_params);
      }
      SetLevel(state, INVALID_PARAMETER_COUNT);
    } else {
      state.CommandStartTime = platform::NowSeconds();
      int level = CallHandler(state, *row, message, count);
      if (Stopped(state)) return 1;
      SetLevel(state, level);
    }
    if (suffix) console.SetVerboseMode(verbose_before);
  }

  if (message.size() >= kMessageBufferSize) message.resize(kMessageBufferSize - 1);
  if (!message.empty()) console.PrintToConsole("[%s] %s\n", UpperAscii(row->name).c_str(), message.c_str());
  if (state.ExitAllFlag || state.LabelAbortFlag) result = 1;
  return result;
}

}  // namespace

void PublishErrorLevel(ShellState& state, int value) {
  state.environment.EnvPutValue(StrFormat("$?=%d", value));
  state.environment.EnvPutValue(StrFormat("ERRORLEVEL=%d", value));
}

const CommandEntry* FindCommand(const std::string& name) {
  for (const CommandEntry& row : CommandTable) {
    if (strcasecmp(row.name, name.c_str()) == 0) return &row;
  }
  return nullptr;
}

int ExecuteCommandLine(ShellState& state, std::string* buffer) {
  std::string& message = buffer ? *buffer : state.MessageBuffer;
  if (state.TokenCount > 0 && !state.Tokens[0].empty()) return RunCommand(state, message);

  int result = 0;
  for (;;) {
    int64_t now = platform::NowSeconds();
    state.PromptActiveFlag = true;
    for (std::string& t : state.Tokens) t.clear();
    state.TokenCount = 0;
    if (state.CommandStartTime != 0) {
      state.environment.EnvPutValue(StrFormat("CMD_SECONDS=%ld", static_cast<long>(now - state.CommandStartTime)));
      state.CommandStartTime = 0;
    }
    int read = ReadCommandLine(state);
    now = platform::NowSeconds();
    state.environment.EnvPutValue(StrFormat("SHELL_SECONDS=%ld", static_cast<long>(now - state.ShellStartTime)));
    state.console.PrintText("\n");
    if (read == 0 || AbortCode() != 0) return result;
    if (state.TokenCount == 0) continue;
    if (RunCommand(state, message) != 0) result = 1;
    if (state.ExitAllFlag || Stopped(state)) return result;
  }
}
