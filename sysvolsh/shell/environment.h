// The shell's own environment: a copy of the process environment taken at start, changed
// only locally, and the %name% expansion of command lines.
#pragma once

#include <optional>
#include <string>

#include "shell/command_handler.h"

// Room for entries, their terminators and the final zero byte.
constexpr size_t kEnvironmentRoom = 20480;

// Copies NAME=value entries (a null-terminated list, the process environment) into a new
// local environment. 0, or UNABLE_TO_ADD_ITEM_TO_LOCAL_ENV when an entry does not fit.
// Does nothing when already initialised.
int EnvInitLocalEnvironment(char** entries);
void EnvFreeLocalEnvironment();

// The value of NAME (compared in upper case), or none.
std::optional<std::string> EnvGetValue(const std::string& name);
// Stores "NAME=value" (trimmed, name upper-cased); an empty value removes NAME.
// 0, -1 when there is no room (NAME is then gone), -2 when there is no environment.
int EnvPutValue(const std::string& text);

// Replaces %name% references in place; "%%" gives "%". The result is cut to size - 1.
void ExpandVariables(std::string& line, size_t size);

int SetCommand(std::string& message, const TokenArray& tokens, unsigned count);
