// Commands that show things: MBR, SHOWBOOT, FREE, VER, and the help listing.
#pragma once

#include "shell/command_handler.h"

int MbrCommand(std::string& message, const TokenArray& tokens, unsigned count);
int ShowBootCommand(std::string& message, const TokenArray& tokens, unsigned count);
int FreeCommand(std::string& message, const TokenArray& tokens, unsigned count);
int VerCommand(std::string& message, const TokenArray& tokens, unsigned count);

// Header, one line per command row and the footer; with extended, each row's help text.
void PrintHelpListing(bool extended);
