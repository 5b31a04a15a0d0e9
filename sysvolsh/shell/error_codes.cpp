/*
 * Maps error numbers to text and implements the commands that show errors or set the error level.
 * Lookups try the shell's own table first and then ask the platform, so a number listed here hides
 * a system error with the same value. The commands that only display return the current
 * ErrorLevel, because the dispatcher stores whatever a handler returns and another value would
 * overwrite the level being examined.
 */
#include "shell/error_codes.h"

#include <cstdlib>

#include "platform/platform.h"
#include "shell/console.h"
#include "shell/dispatcher.h"

// Numbers need not be consecutive: 759 is followed by 761. Rows are therefore found by comparing
// codes, and a position in the table must not be computed from a number.
const ErrorTableEntry ErrorTable[kErrorTableSize] = {
    {700, "UNABLE_TO_LOCATE_PARTITION"},
    {701, "INVALID_PARTITION_ENTRY"},
    {702, "UNABLE_TO_OPEN_HARD_DRIVE"},
    {703, "UNABLE_TO_READ_MBR"},
    {704, "UNABLE_TO_WRITE_MBR"},
    {705, "FAT_TABLE_COMPARE_FAILED"},
    {706, "BOOT_RECORD_LOAD_FAILED"},
    {707, "PARTITION_JUMP_NOT_FOUND"},
    {708, "PARTITION_SIGNATURE_BAD"},
    {709, "PARTITION_NOT_FAT16"},
    {710, "DISK_ERROR_OPENING_FILE"},
    {711, "DISK_ERROR_WRITING_FILE"},
    {712, "DISK_ERROR_CREATING_FILE"},
    {713, "DISK_ERROR_LOCATING_FILE"},
    {714, "DISK_ERROR_LOCATING_DIR"},
    {715, "DISK_ERROR_LOCATING_PARENT_DIR"},
    {716, "DIR_ALREADY_EXISTS"},
    {717, "FILE_ALREADY_EXISTS"},
    {718, "DIR_PATH_NOT_FOUND"},
    {719, "UNABLE_TO_RENAME_FILE"},
    {720, "NO_VALID_PARTITIONS_AVAILABLE"},
    {721, "UNABLE_TO_WRITE_DIRECTORY"},
    {722, "UNABLE_TO_WRITE_FAT1"},
    {723, "UNABLE_TO_WRITE_FAT2"},
    {724, "FAT_LINKAGE_ERROR"},
    {725, "NULL_POINTER_PARAMETER"},
    {726, "FILE_NOT_FOUND"},
    {727, "INVALID_PARAMETER"},
    {728, "NO_ACTIVE_PARTITION"},
    {729, "UNABLE_TO_DELETE_FILE"},
    {730, "DISK_ERROR_DISK_FULL"},
    {731, "UNABLE_TO_ALLOCATE_CLUSTER"},
    {732, "ILLEGAL_RECURSION_ADDING_DIR_CLUSTER"},
    {733, "BAD_FILENAME_DRIVE_REFERENCE"},
    {734, "DISK_ERROR_READING_FILE"},
    {735, "ROOT_DIR_NO_FREE_DIR_ENTRIES"},
    {736, "UNABLE_TO_REMOVE_DIR_NAME_ENTRY"},
    {737, "DIRECTORY_NOT_EMPTY"},
    {738, "UNABLE_TO_ADD_ITEM_TO_LOCAL_ENV"},
    {739, "DISK_ERROR_READING_SECTOR"},
    {740, "DISK_ERROR_WRITING_SECTOR"},
    {741, "DISK_ERROR_SEEKING_SECTOR"},
    {742, "UNABLE_TO_OPEN_FLOPPY_DRIVE"},
    {743, "FLOPPY_NO_VEXA_BOOT_RECORD"},
    {744, "INVALID_USER_COMMAND"},
    {745, "UNABLE_TO_CREATE_LOCAL_TEMP_FILE"},
    {746, "UNABLE_TO_LOCATE_LOCAL_FILE"},
    {747, "ERROR_WRITING_LOCAL_FILE"},
    {748, "MALFORMED_IF_CONSTRUCT"},
    {749, "TARGET_LABEL_MISSING"},
    {750, "BAD_HANDLE"},
    {751, "END_OF_DIRECTORY"},
    {752, "INVALID_FILENAME_PARAMETER"},
    {753, "USER_ABORT"},
    {754, "PROGRAM_SHUTDOWN_EVENT"},
    {755, "PROGRAM_CLOSE_EVENT"},
    {756, "PROGRAM_LOGOFF_EVENT"},
    {757, "UNABLE_TO_READ_PBR"},
    {758, "UNABLE_TO_WRITE_PBR"},
    {759, "INVALID_PARTITION_TYPE"},
    {761, "DISK_ERROR_SEEK_BEYOND_EOF"},
    {762, "WRITE_ATTEMPT_BEYOND_PARTITION_END"},
    {763, "INVALID_CLUSTER_IN_REQUEST"},
    {764, "INVALID_COMMAND_ENCOUNTERED"},
    {765, "INVALID_PARAMETER_COUNT"},
    {766, "DIRECTORY_NOT_FOUND"},
};

// Returns 0 when the platform supplied a text and 1 when it came back empty. The text is cut to
// 510 characters, and text must not be null.
int SystemErrorText(int code, std::string* text) {
  text->clear();
  *text = platform::SystemErrorString(code);
  if (text->size() > 510) text->resize(510);
  return text->empty() ? 1 : 0;
}

// An empty result means that neither source knows the number; ErrorCommand relies on this to
// choose its wording.
std::string ErrorText(int number) {
  for (const ErrorTableEntry& e : ErrorTable) {
    if (e.code == number) return std::string(e.name) + " - {internal}";
  }
  std::string text;
  SystemErrorText(number, &text);
  return text;
}

// The sign is dropped, so -726 and 726 both give "726 - FILE_NOT_FOUND - {internal}".
// LeadingNumber stops at -INT_MAX, which keeps std::abs within range.
int ErrorCommand(std::string& message, const TokenArray& tokens, unsigned) {
  int n = std::abs(LeadingNumber(tokens[1]));
  std::string text = ErrorText(n);
  message = text.empty() ? StrFormat("%d - Unknown Error Number", n)
                         : StrFormat("%d - %s", n, text.c_str());
  return ErrorLevel;
}

int ErrorLevelCommand(std::string& message, const TokenArray& tokens, unsigned count) {
  if (count < 2) {
    message = StrFormat("ERRORLEVEL: %d", ErrorLevel);
    return ErrorLevel;
  }
  // The returned number becomes the new level through the dispatcher, without being assigned here:
  // "-5" sets 5, and text without leading digits sets 0.
  return std::abs(LeadingNumber(tokens[1]));
}

int ShowErrorsCommand(std::string&, const TokenArray&, unsigned) {
  // Rows go straight to the console rather than into message, which the dispatcher would cut to
  // 1023 characters.
  for (const ErrorTableEntry& e : ErrorTable) PrintToConsole("%d - %s - {internal}\n", e.code, e.name);
  return ErrorLevel;
}
