#include "commands/display_commands.h"

#include <strings.h>

#include <array>
#include <memory>
#include <optional>

#include "base/console.h"
#include "base/environment.h"
#include "base/error_codes.h"
#include "base/events.h"
#include "base/text.h"
#include "disk/mbr.h"
#include "disk/sector_io.h"
#include "fat/directory.h"
#include "fat/fat_table.h"
#include "fat/names_paths.h"
#include "fat/partition.h"
#include "platform/platform.h"

namespace {

// 25 blanks: wide enough to cover the delay's progress line and question.
constexpr const char* kBlankLine = "                         ";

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
  while (ms > 0 && AbortCode() == 0) {
    uint32_t step = ms < kSlice ? ms : kSlice;
    platform::SleepMilliseconds(step);
    ms -= step;
  }
}

// One piece of the file: text, or hex addressed by the offset in the file. 0 when the
// user stopped the output.
int ShowFilePiece(Console& console, const uint8_t* bytes, unsigned length, bool hex, uint32_t offset) {
  return hex ? console.HexDump(bytes, length, offset) : console.PrintTextChunk(bytes, length);
}

// Shows the file's sectors along its chain, the last one only up to the file's size.
void ShowFileSectors(Partition& part, uint16_t first_cluster, uint32_t size, bool hex) {
  Console& console = part.console();
  SectorBuffer buffer;
  // A 32-bit count, so that files beyond 65,535 sectors are shown whole as well.
  const uint32_t sectors_to_visit = size / kSectorSize + 1;
  const unsigned remainder = size % kSectorSize;
  uint32_t sector = 0;
  std::unique_ptr<SectorWalk> walk = OpenSectorWalk(part.fat, first_cluster, &sector);
  if (!walk || sector == 0) return;
  for (uint32_t i = 1; AbortCode() == 0; ++i) {
    part.drive.ReadHardDriveSector(sector, buffer.data());  // a failed read shows what the buffer holds
    uint32_t offset = (i - 1) * kSectorSize;
    if (i == sectors_to_visit) {
      if (remainder > 0) ShowFilePiece(console, buffer.data(), remainder, hex, offset);
      break;
    }
    if (!ShowFilePiece(console, buffer.data(), kSectorSize, hex, offset)) break;
    sector = NextSector(part.fat, *walk);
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

// TYPE with the lines per page of its output (0 = no pausing).
int ShowFile(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count,
             int page_length) {
  Partition& part = context.partition;
  bool hex = count > 2 && strncasecmp(tokens[2].c_str(), "-B", 2) == 0;
  // The directory part keeps its separator, as the message shows it.
  const std::string& path = tokens[1];
  size_t cut = path.rfind('\\');
  if (cut == std::string::npos) cut = path.rfind(':');
  std::string directory = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  std::string name = path.substr(cut == std::string::npos ? 0 : cut + 1, 12);
  uint16_t directory_cluster = part.current.cluster;
  if (!directory.empty() && !ResolveDirectoryPath(part, directory, &directory_cluster)) {
    message = StrFormat("Unable To Locate Directory: %s", directory.c_str());
    return DIR_PATH_NOT_FOUND;
  }
  std::optional<FoundEntry> found = FindFile(part, directory_cluster, name);
  if (!found) {
    message = StrFormat("Unable To Locate File: %s", name.c_str());
    return FILE_NOT_FOUND;
  }
  if (found->entry.first_cluster() == 0) return 0;
  context.console.SetPageInterval(page_length);
  ShowFileSectors(part, found->entry.first_cluster(), found->entry.size(), hex);
  if (!hex) context.console.PrintText("\n");
  return 0;
}

}  // namespace

void PrintVersionBanner(Console& console) {
  console.PrintToConsole("VERSION:   sysvolsh, Version: %s, %s\n", "A04", "10/04/2006");
  // 4 for Windows NT4, 5 for 2000 and later: the banner tells them apart.
  console.PrintToConsole("OS:        %s\n",
                         platform::NtMajorVersion() == 4 ? "Windows NT4" : "Windows 2000/XP/Vista/PE/X64");
  console.PrintToConsole("Mode:      Diags\n");
  console.PrintToConsole("Target:    32-bit WIN32 Build\n");
}

int MbrCommand(CommandContext& context, std::string&, const TokenArray&, unsigned) {
  ShowMbrTable(context.console, context.partition.volume.mbr.data());
  return 0;
}

int ShowBootCommand(CommandContext& context, std::string&, const TokenArray&, unsigned) {
  Console& console = context.console;
  const uint8_t* boot = context.partition.volume.boot.data();
  if (console.VerboseMode()) {
    console.PrintToConsole("\n");
    console.SetPageInterval(0);
    console.HexDump(boot, 512, 0);
    console.PrintToConsole("-------------");
  }
  ShowBootSectorFields(console, boot);
  return context.error_level;
}

int FreeCommand(CommandContext& context, std::string& message, const TokenArray&, unsigned) {
  message = StrFormat("Disk Free Space: %s", FormatThousands(context.partition.fat.GetFreeSpace()).c_str());
  return context.error_level;
}

int VerCommand(CommandContext& context, std::string&, const TokenArray&, unsigned) {
  PrintVersionBanner(context.console);
  return context.error_level;
}

int TypeCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count) {
  return ShowFile(context, message, tokens, count, 0);
}

int MoreCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count) {
  const int page = context.console.PageLength();
  int result = ShowFile(context, message, tokens, count, page != 0 ? page : 20);
  // Later hex output (DUMP) must not pause.
  context.console.SetPageInterval(0);
  return result;
}

int DumpCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned) {
  Console& console = context.console;
  SectorBuffer sector;
  uint32_t number = 0;
  if (!ParseDumpNumber(tokens[1], &number)) {
    message = StrFormat("Invalid Sector Number: %s", tokens[1].c_str());
    return INVALID_PARAMETER;
  }
  int error = context.partition.drive.ReadHardDriveSector(number, sector.data());
  if (error != 0) {
    console.PrintToConsole("Error %lld, Reading Sector #: %lld\n", static_cast<long long>(error),
                           static_cast<long long>(number));
    return error;
  }
  console.PrintToConsole("Sector #: %lld\n", static_cast<long long>(number));
  console.HexDump(sector.data(), kSectorSize, number * kSectorSize);  // 32-bit address, wraps past 4 GB
  return 0;
}

int DumpClusterCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned) {
  Partition& part = context.partition;
  Console& console = context.console;
  // The mount refuses 128 sectors per cluster, so 64 is the most a cluster can hold.
  constexpr unsigned kMaxClusterSectors = 64;
  std::array<SectorBuffer, kMaxClusterSectors> cluster{};
  uint32_t number = 0;
  if (!ParseDumpNumber(tokens[1], &number)) {
    message = StrFormat("Invalid Cluster Number: %s", tokens[1].c_str());
    return INVALID_PARAMETER;
  }
  if (number < 2 || number >= (part.volume.ClusterLimit & 0xFFFF)) {
    uint32_t highest = part.volume.ClusterLimit - 1;
    message = StrFormat("Invalid Cluster Number. Valid Are 2 to %d(0x%X)", static_cast<int>(highest), highest);
    return 0;
  }
  unsigned sectors = part.volume.sectors_per_cluster;
  if (sectors > kMaxClusterSectors) sectors = kMaxClusterSectors;
  uint32_t first = part.fat.GetSectorOfCluster(number);
  // A sector that cannot be read shows zeros, not an older cluster.
  for (unsigned i = 0; i < sectors; ++i) part.drive.ReadHardDriveSector(first + i, cluster[i].data());
  console.PrintToConsole("Cluster #: %lld\n", static_cast<long long>(number));
  int previous = console.SetPageInterval(24);
  console.HexDump(cluster[0].data(), sectors * kSectorSize, first * kSectorSize);
  console.SetPageInterval(previous);
  return 0;
}

int EchoCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count) {
  bool dot = IsWord(tokens[0], "ECHO.");
  if (!dot && count == 2 && (IsWord(tokens[1], "ON") || IsWord(tokens[1], "OFF"))) {
    context.echo = IsWord(tokens[1], "ON");
    return context.error_level;
  }
  if (!dot && count == 1) {
    message = context.echo && !context.quiet_line ? "ON" : "OFF";
    return context.error_level;
  }
  context.console.PrintText(TextAfterCommandWord(context.raw_line, dot ? BlankSkip::kNone : BlankSkip::kAll) + "\n");
  return context.error_level;
}

int PauseCommand(CommandContext& context, std::string&, const TokenArray&, unsigned) {
  Console& console = context.console;
  std::string prompt = TextAfterCommandWord(context.raw_line, BlankSkip::kOne);
  console.PrintText(prompt.empty() ? "Press any Key to continue . . . " : prompt);
  int key = console.ReadKey();
  context.environment.EnvPutValue(StrFormat("UKEY=%d", UpperKey(key)));
  console.PrintText("\n");
  return context.error_level;
}

int DelayCommand(CommandContext& context, std::string&, const TokenArray& tokens, unsigned) {
  Console& console = context.console;
  int seconds = LeadingNumber(tokens[1]);
  for (int left = seconds; left > 0 && AbortCode() == 0; --left) {
    if (console.VerboseMode()) console.PrintToConsole("Delaying %d Seconds      \r", left);
    SleepUnlessAborted(1000);
    if (console.KeyWaiting()) {
      console.ReadKey();
      console.PrintToConsole("%s\r", kBlankLine);
      console.PrintText("Discontinue Delay? y/N: ");
      int key = console.ReadKey();
      console.PrintToConsole("\r%s\r", kBlankLine);
      if (key == 'Y' || key == 'y') break;
    }
  }
  if (seconds > 0 && console.VerboseMode()) console.PrintToConsole("%s\r", kBlankLine);
  return context.error_level;
}

int SleepCommand(CommandContext& context, std::string&, const TokenArray& tokens, unsigned) {
  int ms = LeadingNumber(tokens[1]);
  if (ms > 0) SleepUnlessAborted(static_cast<uint32_t>(ms));
  return context.error_level;
}
