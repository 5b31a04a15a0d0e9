// COPYHD2SYS, COPYSYS2HD, COPYHD2HD, COPYSYS2SYS, the COPY pointer, APPENDFILE and LOG.
#pragma once

#include <cstdint>
#include <string>

#include "commands/command.h"
#include "fat/failure.h"

int CopyHd2SysCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int CopySys2HdCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int CopyHd2HdCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int CopySys2SysCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int CopyCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int AppendFileCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);
int LogCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count);

// Copies a local file to another in pieces of 1,000 bytes, keeping its times. DISK_ERROR_
// CREATING_FILE, DISK_ERROR_LOCATING_FILE or DISK_ERROR_WRITING_FILE; *size (optional)
// receives the bytes copied.
Failure CopyLocalHDFile(const std::string& source, const std::string& target, uint32_t* size = nullptr);

// APPENDFILE's work: the local text file `source` appended to the partition file `target`
// through the local work file APPEND2.TMP. INVALID_FILENAME_PARAMETER, DIR_PATH_NOT_FOUND,
// UNABLE_TO_LOCATE_LOCAL_FILE, UNABLE_TO_CREATE_LOCAL_TEMP_FILE, ERROR_WRITING_LOCAL_FILE, a
// failure of the copies, or DISK_ERROR_WRITING_FILE when the drive did not take the result.
Failure AppendToFAT16File(CommandContext& context, const std::string& target, const std::string& source);
