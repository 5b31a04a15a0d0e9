#include "commands/display_commands.h"

#include <strings.h>

#include <array>
#include <memory>

#include "commands/help_text.h"
#include "disk/mbr_display.h"
#include "disk/program_entry.h"
#include "disk/sector_io.h"
#include "fat/directory.h"
#include "fat/fat_table.h"
#include "fat/names_paths.h"
#include "platform/platform.h"
#include "shell/console.h"
#include "shell/dispatcher.h"
#include "shell/environment.h"
#include "shell/error_codes.h"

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

// Lines per page for TYPE: 0, except while MORE runs.
int type_page_length = 0;

// 25 blanks: wide enough to cover the delay's progress line and question.
constexpr const char* kBlankLine = "                         ";

void PrintRowLine(const CommandEntry& row) {
  PrintToConsole("%-12s %-30s %s\n", row.name, row.usage, row.description);
}

// The entry's text (whole lines) when the command has one, then an empty line.
void PrintExtendedHelp(const CommandEntry& row) {
  if (const char* text = FindExtendedHelp(row.name)) PrintText(text);
  PrintText("\n");
}

enum class BlankSkip { kNone, kOne, kAll };

// The raw line after its leading blanks and first word, then none, one or all of the
// blanks that follow. Only the blank counts as a separator here, not the tab.
std::string TextAfterCommandWord(const std::string& raw, BlankSkip skip) {
  size_t i = raw.find_first_not_of(' ');
  if (i == std::string::npos) return "";
  i = raw.find(' ', i);
  if (i == std::string::npos) return "";
  if (skip == BlankSkip::kOne) {
    ++i;
  } else if (skip == BlankSkip::kAll) {
    i = raw.find_first_not_of(' ', i);
    if (i == std::string::npos) return "";
  }
  return raw.substr(i);
}

bool IsWord(const std::string& text, const char* word) { return strcasecmp(text.c_str(), word) == 0; }

int UpperKey(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

// Sleeps in short slices so that a close or shutdown event ends a long wait early.
void SleepUnlessAborted(uint32_t ms) {
  constexpr uint32_t kSlice = 100;
  while (ms > 0 && AbortCode == 0) {
    uint32_t step = ms < kSlice ? ms : kSlice;
    platform::SleepMilliseconds(step);
    ms -= step;
  }
}

// One piece of the file: text, or hex addressed by the offset in the file. 0 when the
// user stopped the output.
int ShowFilePiece(const uint8_t* bytes, unsigned length, bool hex, uint32_t offset) {
  return hex ? HexDump(bytes, length, offset) : PrintTextChunk(bytes, length);
}

// Shows the file's sectors along its chain, the last one only up to the file's size.
void ShowFileSectors(uint16_t first_cluster, uint32_t size, bool hex) {
  uint8_t* buffer = GetSectorBuffer(5);
  // A 32-bit count, so that files beyond 65,535 sectors are shown whole as well.
  const uint32_t sectors_to_visit = size / kSectorSize + 1;
  const unsigned remainder = size % kSectorSize;
  uint32_t sector = 0;
  std::unique_ptr<SectorWalk> walk = OpenSectorWalk(first_cluster, &sector);
  if (!walk || sector == 0) return;
  for (uint32_t i = 1; AbortCode == 0; ++i) {
    ReadHardDriveSector(HardDrive, sector, buffer);  // a failed read shows what the buffer holds
    uint32_t offset = (i - 1) * kSectorSize;
    if (i == sectors_to_visit) {
      if (remainder > 0) ShowFilePiece(buffer, remainder, hex, offset);
      break;
    }
    if (!ShowFilePiece(buffer, kSectorSize, hex, offset)) break;
    sector = NextSector(*walk);
    if (sector == 0) break;
  }
  CloseSectorWalk(walk);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number as DUMP and DUMPC read it: decimal, or hex after "0x" (any case), 32 bits at
// most. False for anything else.
bool ParseDumpNumber(const std::string& text, uint32_t* value) {
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  size_t start = hex ? 2 : 0;
  if (text.size() <= start) return false;
  uint64_t v = 0;
  for (size_t i = start; i < text.size(); ++i) {
    int digit = HexValue(text[i]);
    if (digit < 0 || (!hex && digit > 9)) return false;
    v = v * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    if (v > 0xFFFFFFFFull) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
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

int TypeCommand(std::string& message, const TokenArray& tokens, unsigned count) {
  bool hex = count > 2 && strncasecmp(tokens[2].c_str(), "-B", 2) == 0;
  // The directory part keeps its separator, as the message shows it.
  const std::string& path = tokens[1];
  size_t cut = path.rfind('\\');
  if (cut == std::string::npos) cut = path.rfind(':');
  std::string directory = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  std::string name = path.substr(cut == std::string::npos ? 0 : cut + 1, 12);
  uint16_t directory_cluster = CurrentDirectory.cluster;
  if (!directory.empty() && !ResolveDirectoryPath(directory, &directory_cluster)) {
    message = StrFormat("Unable To Locate Directory: %s", directory.c_str());
    return DIR_PATH_NOT_FOUND;
  }
  DirEntry entry;
  uint16_t first_cluster = FindFile(directory_cluster, name, &entry);
  if (first_cluster == kFileNotFound) {
    message = StrFormat("Unable To Locate File: %s", name.c_str());
    return FILE_NOT_FOUND;
  }
  if (first_cluster == 0) return 0;
  SetPageInterval(type_page_length);
  ShowFileSectors(first_cluster, entry.size(), hex);
  if (!hex) PrintText("\n");
  return 0;
}

int MoreCommand(std::string& message, const TokenArray& tokens, unsigned count) {
  type_page_length = PAGELEN != 0 ? PAGELEN : 20;
  int result = TypeCommand(message, tokens, count);
  type_page_length = 0;
  // Later hex output (DUMP) must not pause.
  SetPageInterval(0);
  return result;
}

int DumpCommand(std::string& message, const TokenArray& tokens, unsigned) {
  alignas(kSectorSize) static std::array<uint8_t, kSectorSize> sector;
  uint32_t number = 0;
  if (!ParseDumpNumber(tokens[1], &number)) {
    message = StrFormat("Invalid Sector Number: %s", tokens[1].c_str());
    return INVALID_PARAMETER;
  }
  int error = ReadHardDriveSector(HardDrive, number, sector.data());
  if (error != 0) {
    PrintToConsole("Error %lld, Reading Sector #: %lld\n", static_cast<long long>(error),
                   static_cast<long long>(number));
    return error;
  }
  PrintToConsole("Sector #: %lld\n", static_cast<long long>(number));
  HexDump(sector.data(), kSectorSize, number * kSectorSize);  // 32-bit address, wraps past 4 GB
  return 0;
}

int DumpClusterCommand(std::string& message, const TokenArray& tokens, unsigned) {
  // The mount refuses 128 sectors per cluster, so 64 is the most a cluster can hold.
  constexpr unsigned kMaxClusterSectors = 64;
  alignas(kSectorSize) static std::array<uint8_t, kMaxClusterSectors * kSectorSize> cluster;
  uint32_t number = 0;
  if (!ParseDumpNumber(tokens[1], &number)) {
    message = StrFormat("Invalid Cluster Number: %s", tokens[1].c_str());
    return INVALID_PARAMETER;
  }
  if (number < 2 || number >= (Volume.ClusterLimit & 0xFFFF)) {
    uint32_t highest = Volume.ClusterLimit - 1;
    message = StrFormat("Invalid Cluster Number. Valid Are 2 to %d(0x%X)", static_cast<int>(highest), highest);
    return 0;
  }
  unsigned sectors = Volume.sectors_per_cluster;
  if (sectors > kMaxClusterSectors) sectors = kMaxClusterSectors;
  uint32_t first = GetSectorOfCluster(number);
  cluster.fill(0);  // a sector that cannot be read shows zeros, not an older cluster
  for (unsigned i = 0; i < sectors; ++i) ReadHardDriveSector(HardDrive, first + i, cluster.data() + i * kSectorSize);
  PrintToConsole("Cluster #: %lld\n", static_cast<long long>(number));
  int previous = SetPageInterval(24);
  HexDump(cluster.data(), sectors * kSectorSize, first * kSectorSize);
  SetPageInterval(previous);
  return 0;
}

int EchoCommand(std::string& message, const TokenArray& tokens, unsigned count) {
  bool dot = IsWord(tokens[0], "ECHO.");
  if (!dot && count == 2 && (IsWord(tokens[1], "ON") || IsWord(tokens[1], "OFF"))) {
    EchoFlag = IsWord(tokens[1], "ON");
    return ErrorLevel;
  }
  if (!dot && count == 1) {
    message = EchoInEffect() ? "ON" : "OFF";
    return ErrorLevel;
  }
  PrintText(TextAfterCommandWord(RawCommandLine, dot ? BlankSkip::kNone : BlankSkip::kAll) + "\n");
  return ErrorLevel;
}

int PauseCommand(std::string&, const TokenArray&, unsigned) {
  std::string prompt = TextAfterCommandWord(RawCommandLine, BlankSkip::kOne);
  PrintText(prompt.empty() ? "Press any Key to continue . . . " : prompt);
  int key = ReadKey();
  EnvPutValue(StrFormat("UKEY=%d", UpperKey(key)));
  PrintText("\n");
  return ErrorLevel;
}

int DelayCommand(std::string&, const TokenArray& tokens, unsigned) {
  int seconds = LeadingNumber(tokens[1]);
  for (int left = seconds; left > 0 && AbortCode == 0; --left) {
    if (VerboseMode()) PrintToConsole("Delaying %d Seconds      \r", left);
    SleepUnlessAborted(1000);
    if (KeyWaiting()) {
      ReadKey();
      PrintToConsole("%s\r", kBlankLine);
      PrintText("Discontinue Delay? y/N: ");
      int key = ReadKey();
      PrintToConsole("\r%s\r", kBlankLine);
      if (key == 'Y' || key == 'y') break;
    }
  }
  if (seconds > 0 && VerboseMode()) PrintToConsole("%s\r", kBlankLine);
  return ErrorLevel;
}

int SleepCommand(std::string&, const TokenArray& tokens, unsigned) {
  int ms = LeadingNumber(tokens[1]);
  if (ms > 0) SleepUnlessAborted(static_cast<uint32_t>(ms));
  return ErrorLevel;
}

int HelpCommand(std::string&, const TokenArray& tokens, unsigned count) {
  if (count > 1 && strncasecmp(tokens[1].c_str(), "-A", 2) == 0) {
    PrintHelpListing(true);
    return 0;
  }
  const CommandEntry* row = count > 1 ? FindCommand(tokens[1]) : nullptr;
  if (!row) {
    PrintHelpListing(false);
    return 0;
  }
  PrintText(kHelpHeader);
  PrintRowLine(*row);
  PrintExtendedHelp(*row);
  return 0;
}

void PrintHelpListing(bool extended) {
  PrintText(kHelpHeader);
  for (const CommandEntry& row : CommandTable) {
    PrintRowLine(row);
    if (extended) PrintExtendedHelp(row);
  }
  for (const char* line : kHelpFooter) PrintToConsole("%s\n", line);
}
