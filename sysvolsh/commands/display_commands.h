// Commands that show things and wait for the user: TYPE/CAT/MORE, DUMP, DUMPC, MBR,
// SHOWBOOT, FREE, ECHO/ECHO., PAUSE, DELAY, SLEEP, VER/VERSION and HELP/?.
#pragma once

#include <string>

#include "shell/command_handler.h"

// TYPE and CAT: file [-B]; 0, DIR_PATH_NOT_FOUND or FILE_NOT_FOUND. MORE pages the same
// output by PAGELEN lines (20 when it is 0).
int TypeCommand(std::string& message, const TokenArray& tokens, unsigned count);
int MoreCommand(std::string& message, const TokenArray& tokens, unsigned count);

int MbrCommand(std::string& message, const TokenArray& tokens, unsigned count);
int ShowBootCommand(std::string& message, const TokenArray& tokens, unsigned count);
int FreeCommand(std::string& message, const TokenArray& tokens, unsigned count);
int VerCommand(std::string& message, const TokenArray& tokens, unsigned count);

// DUMP sector: 0 or the read error. DUMPC cluster: 0, also for a cluster out of range
// (the message names the valid range). Numbers are decimal, or hex after "0x"; anything
// else gives INVALID_PARAMETER.
int DumpCommand(std::string& message, const TokenArray& tokens, unsigned count);
int DumpClusterCommand(std::string& message, const TokenArray& tokens, unsigned count);

// ECHO and ECHO. (told apart by the typed word); the error level is left unchanged.
int EchoCommand(std::string& message, const TokenArray& tokens, unsigned count);
// PAUSE, DELAY, SLEEP: wait; the error level is left unchanged. PAUSE sets UKEY.
int PauseCommand(std::string& message, const TokenArray& tokens, unsigned count);
int DelayCommand(std::string& message, const TokenArray& tokens, unsigned count);
int SleepCommand(std::string& message, const TokenArray& tokens, unsigned count);

// HELP and ?: 0.
int HelpCommand(std::string& message, const TokenArray& tokens, unsigned count);
// Header, one line per command row and the footer; with extended, each row's help text.
void PrintHelpListing(bool extended);
