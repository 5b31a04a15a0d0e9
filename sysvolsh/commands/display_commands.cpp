#include "commands/display_commands.h"

#include "disk/mbr_display.h"
#include "disk/program_entry.h"
#include "fat/fat_table.h"
#include "shell/console.h"
#include "shell/dispatcher.h"

namespace {

constexpr const char* kHelpHeader =
    "\nCommand      Usage                          Description\n"
    "------------ ------------------------------ ----------------------------\n";

constexpr const char* kHelpFooter[] = {
    "----------",
    " NOTES: ",
    "  -VERBOSE at the end of any line enables Verbose Mode, for that",
    "       line only.",
    "  SYS: - The current FAT16 drive being processed.",
    "     NOTE: SYS: Filename/Paths MUST use \\ separators.",
    "  Local File-System Filename/Paths should use what the Local",
    "     File-System expects, / or \\",
    "  %var% type references can be used to substitute environment",
    "     variables into commands. These variables can be local or",
    "     global. %$?% or %errorlevel% is the return code of the",
    "     previous command.",
    "  Error Conditions are indicated by return codes 700 and above.",
};

void PrintRowLine(const CommandEntry& row) {
  PrintToConsole("%-12s %-30s %s\n", row.name, row.usage, row.description);
}

}  // namespace

int MbrCommand(std::string&, const TokenArray&, unsigned) {
  ShowMbrTable();
  return 0;
}

int ShowBootCommand(std::string&, const TokenArray&, unsigned) {
  if (VerboseMode()) {
    PrintToConsole("\n");
    SetPageInterval(0);
    HexDump(Volume.boot, 512, 0);
    PrintToConsole("-------------");
  }
  ShowBootSectorFields();
  return ErrorLevel;
}

int FreeCommand(std::string& message, const TokenArray&, unsigned) {
  message = StrFormat("Disk Free Space: %s", FormatThousands(GetFreeSpace()).c_str());
  return ErrorLevel;
}

int VerCommand(std::string&, const TokenArray&, unsigned) {
  PrintVersionBanner();
  return ErrorLevel;
}

void PrintHelpListing(bool extended) {
  PrintText(kHelpHeader);
  for (const CommandEntry& row : CommandTable) {
    PrintRowLine(row);
    (void)extended;  // the extended texts come with the help command
  }
  for (const char* line : kHelpFooter) PrintToConsole("%s\n", line);
}
