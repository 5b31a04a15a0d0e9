// The shape every shell command shares.
#pragma once

#include <array>
#include <string>

// The command word and up to 20 parameters.
constexpr unsigned kMaxTokens = 21;
using TokenArray = std::array<std::string, kMaxTokens>;

// (message, tokens, token count) -> new error level. Token 0 is the command word as typed;
// a message left in `message` is printed by the dispatcher behind the command's name.
using CommandHandler = int (*)(std::string& message, const TokenArray& tokens, unsigned count);
