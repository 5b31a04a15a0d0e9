// Directory and file maintenance on the partition: DIR, CD, MD, RD, REN, DEL, ATTRIB and
// TOUCH. Each is a command handler; a failure leaves its reason in the message.
#pragma once

#include <cstdint>
#include <string>

#include "shell/command_handler.h"

// DIR [path or pattern] [-p]: directories first, then files, then the totals. 0 or
// FILE_NOT_FOUND.
int DirCommand(std::string& message, const TokenArray& tokens, unsigned count);
// CD [path]: shows or changes the current directory. 0 or DIRECTORY_NOT_FOUND.
int CdCommand(std::string& message, const TokenArray& tokens, unsigned count);
// MD, MKDIR path: a new directory holding "." and "..". 0, INVALID_FILENAME_PARAMETER,
// BAD_FILENAME_DRIVE_REFERENCE, DISK_ERROR_LOCATING_PARENT_DIR, DIR_ALREADY_EXISTS,
// FILE_ALREADY_EXISTS, UNABLE_TO_ALLOCATE_CLUSTER, or a code of the writes.
int MdCommand(std::string& message, const TokenArray& tokens, unsigned count);
// RD, RMDIR path: removes an empty directory. 0, DISK_ERROR_LOCATING_PARENT_DIR,
// DISK_ERROR_LOCATING_DIR, BAD_FILENAME_DRIVE_REFERENCE, DIRECTORY_NOT_EMPTY, a code of
// FreeClusterChain, or UNABLE_TO_REMOVE_DIR_NAME_ENTRY.
int RdCommand(std::string& message, const TokenArray& tokens, unsigned count);
// REN, RENAME old new: renames within the old name's directory. 0,
// INVALID_FILENAME_PARAMETER, BAD_FILENAME_DRIVE_REFERENCE, DIR_PATH_NOT_FOUND,
// DIR_ALREADY_EXISTS, FILE_ALREADY_EXISTS or UNABLE_TO_RENAME_FILE.
int RenCommand(std::string& message, const TokenArray& tokens, unsigned count);
// DEL, DELETE file-or-pattern [-y]: *.* asks first unless -y. 0, USER_ABORT,
// FILE_NOT_FOUND, or the code of the last failed deletion (each printed on its own line).
int DelCommand(std::string& message, const TokenArray& tokens, unsigned count);
// ATTRIB file-or-pattern [+-ahrs]: shows or changes attribute bits. 0, INVALID_PARAMETER,
// UNABLE_TO_WRITE_DIRECTORY or FILE_NOT_FOUND.
int AttribCommand(std::string& message, const TokenArray& tokens, unsigned count);
// TOUCH file-or-pattern [-C]: stamps files with the current time; -C creates an empty file
// (replacing one of that name). 0, INVALID_FILENAME_PARAMETER, UNABLE_TO_WRITE_DIRECTORY,
// UNABLE_TO_CREATE_LOCAL_TEMP_FILE, FILE_NOT_FOUND, or the code of the copy.
int TouchCommand(std::string& message, const TokenArray& tokens, unsigned count);

// Applies an attribute string ("+r", "-hs+a") to *attributes: '+' adds and '-' removes the
// bits of the lower-case letters a, h, r and s that follow. The byte changes only when the
// whole string is valid. 0, or INVALID_PARAMETER with the reason in message.
int ApplyAttributeString(const std::string& text, uint8_t* attributes, std::string& message);
