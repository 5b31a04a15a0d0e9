// Copies between the local file system (the "HD" side) and the partition (the "SYS" side),
// COPY's pointer to them, and the text appends of APPENDFILE and LOG. Local names are in
// DOS form and reach the host through HostPath.
#pragma once

#include <cstdint>
#include <string>

#include "shell/command_handler.h"

// COPYHD2SYS, COPYSYS2HD, COPYHD2HD, COPYSYS2SYS: FROMFILE [TOFILE]. 0, FILE_NOT_FOUND
// ("No Files Found."), BAD_FILENAME_DRIVE_REFERENCE or the code of the failed copy; the
// message is the copy summary.
int CopyHd2SysCommand(std::string& message, const TokenArray& tokens, unsigned count);
int CopySys2HdCommand(std::string& message, const TokenArray& tokens, unsigned count);
int CopyHd2HdCommand(std::string& message, const TokenArray& tokens, unsigned count);
int CopySys2SysCommand(std::string& message, const TokenArray& tokens, unsigned count);
// COPY: always INVALID_USER_COMMAND with the list of the four copy commands.
int CopyCommand(std::string& message, const TokenArray& tokens, unsigned count);
// APPENDFILE target source and LOG target text...
int AppendFileCommand(std::string& message, const TokenArray& tokens, unsigned count);
int LogCommand(std::string& message, const TokenArray& tokens, unsigned count);

// Copies a local file to another in pieces of 1,000 bytes, then gives the target the
// source's times. 0 with *size (optional) the bytes copied; DISK_ERROR_CREATING_FILE,
// DISK_ERROR_LOCATING_FILE or DISK_ERROR_WRITING_FILE (the target is then deleted). The
// target is created before the source is opened: never copy a file onto itself.
int CopyLocalHDFile(const std::string& source, const std::string& target, std::string& message,
                    uint32_t* size = nullptr);

// Appends the local text file `source` to the partition file `target`, rebuilding it
// through the local file APPEND2.TMP (CR LF line ends). 0, INVALID_FILENAME_PARAMETER,
// DIR_PATH_NOT_FOUND, UNABLE_TO_LOCATE_LOCAL_FILE, UNABLE_TO_CREATE_LOCAL_TEMP_FILE,
// ERROR_WRITING_LOCAL_FILE, or a code of the copies between the two sides. After a
// failure APPEND2.TMP may stay; after a failed final copy it holds the rebuilt text.
int AppendToFAT16File(std::string& message, const std::string& target, const std::string& source);
