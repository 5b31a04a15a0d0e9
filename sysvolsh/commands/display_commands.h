// Commands that show things and wait for the user: TYPE/CAT/MORE, DUMP, DUMPC, MBR,
// SHOWBOOT, FREE, ECHO/ECHO., PAUSE, DELAY, SLEEP and VER/VERSION.
#pragma once

#include <string>

#include "commands/command.h"

class Console;

// TYPE and CAT: file [-B]; 0, DIR_PATH_NOT_FOUND or FILE_NOT_FOUND. MORE pages the same
// output by the console's page length (20 when it is 0).
int TypeCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int MoreCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);

int MbrCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int ShowBootCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int FreeCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int VerCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);

// DUMP sector: 0 or the read error. DUMPC cluster: 0, also for a cluster out of range
// (the message names the valid range). Numbers are decimal, or hex after "0x"; anything
// else gives INVALID_PARAMETER.
int DumpCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int DumpClusterCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);

// ECHO and ECHO. (told apart by the typed word); the error level is left unchanged.
int EchoCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
// PAUSE, DELAY, SLEEP: wait; the error level is left unchanged. PAUSE sets UKEY.
int PauseCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int DelayCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int SleepCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);

// The version banner of VER and of the program's start.
void PrintVersionBanner(Console& console);
