// The shape every command of the command table shares, and what a command is given besides
// its words.
#pragma once

#include <array>
#include <string>

class Console;
class LocalEnvironment;
class Partition;

// The command word and up to 20 parameters.
constexpr unsigned kMaxTokens = 21;
using TokenArray = std::array<std::string, kMaxTokens>;

// The mounted partition, the console, the local environment and the shell's side of the
// line: what the shell hands every command it runs.
struct CommandContext {
  Partition& partition;
  Console& console;
  LocalEnvironment& environment;
  // The first 255 characters of the line after variable expansion (RawCommandLine).
  const std::string& raw_line;
  // The error level before the command: what a command that only shows something returns.
  int error_level;
  // ECHO ON/OFF, and whether the line began with '@' (echo is in effect when the first is
  // set and the second is not).
  bool& echo;
  bool quiet_line;
  // The numbered local temporary names of the run count on from here.
  unsigned& temp_counter;
};

// (context, message, tokens, token count) -> new error level. Token 0 is the command word as
// typed; a message left in `message` is printed by the dispatcher behind the command's name.
using CommandHandler = int (*)(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
