// What the shell keeps for one run: the tokens of the line, the switches, the error level,
// the flags of echo, prompt and batch files, the local environment and the prompt's history.
// One object per run, passed by reference to the tokenizer, the dispatcher and the shell's
// own commands.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/environment.h"
#include "commands/command.h"
#include "disk/mbr.h"

class Console;
class Partition;

// The program's switch, as the first argument gave it.
struct Switches {
  MountRequest request;
  bool given = false;
  bool help = false;
  bool help_all = false;
  int command_start = 1;
  bool quiet = false;
};

constexpr size_t kMessageBufferSize = 1024;
constexpr int kHistorySlots = 20;

struct ShellState {
  explicit ShellState(Console& c) : console(c) {}
  ShellState(const ShellState&) = delete;
  ShellState& operator=(const ShellState&) = delete;

  Console& console;
  LocalEnvironment environment;
  // The mounted partition the commands work on; none before the mount.
  Partition* partition = nullptr;
  Switches switches;

  // The tokens of the last tokenized line and their count.
  TokenArray Tokens;
  unsigned TokenCount = 0;
  // The first 255 characters of the last tokenized line after variable expansion.
  std::string RawCommandLine;
  // The default message buffer; its last text serves the exit report.
  std::string MessageBuffer;
  // Error level of the last command; the exit code when the program ends.
  int ErrorLevel = 0;
  int64_t CommandStartTime = 0;
  int64_t ShellStartTime = 0;

  bool QuietLineFlag = false;
  bool EchoFlag = true;
  bool PromptActiveFlag = false;
  bool ExitAllFlag = false;
  bool LabelAbortFlag = false;
  int BatchDepth = 0;

  // Batch files: the label a GOTO asked for (":" and up to 40 characters; "" when no jump is
  // pending) and the one being searched; an IF operation ran EXIT or QUIT, so the running
  // batch file ends as if the line had been the EXIT itself; RawCommandLine holds only the
  // start of the batch line being run, so an IF operation taken from it would be cut.
  std::string pending_label;
  std::string search_label;
  bool exit_from_operation = false;
  bool raw_line_cut = false;

  // The prompt's history, the oldest line first; newest is -1 while it is empty.
  std::array<std::string, kHistorySlots> history;
  int newest = -1;

  // The numbered local temporary names count on from here.
  unsigned temp_counter = 0;

  // Echo is in effect when EchoFlag is set and the line did not begin with '@'.
  bool EchoInEffect() const { return EchoFlag && !QuietLineFlag; }
};
