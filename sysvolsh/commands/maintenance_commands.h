// DIR, CD, MD/MKDIR, RD/RMDIR, REN/RENAME, DEL/DELETE, ATTRIB and TOUCH.
#pragma once

#include <cstdint>
#include <string>

#include "commands/command.h"
#include "fat/failure.h"

int DirCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int CdCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int MdCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int RdCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int RenCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int DelCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int AttribCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int TouchCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);

// ATTRIB's attribute text ("+r-h" and so on) applied to *attributes; INVALID_PARAMETER with
// the reason when it is not one.
Failure ApplyAttributeString(const std::string& text, uint8_t* attributes);
