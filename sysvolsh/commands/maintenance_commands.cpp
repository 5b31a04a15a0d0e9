#include "commands/maintenance_commands.h"

#include <strings.h>

#include <array>
#include <cassert>
#include <cctype>
#include <memory>
#include <optional>

#include "base/console.h"
#include "base/error_codes.h"
#include "base/events.h"
#include "base/text.h"
#include "disk/sector_io.h"
#include "fat/directory.h"
#include "fat/fat_table.h"
#include "fat/file_transfer.h"
#include "fat/listing_deletion.h"
#include "fat/names_paths.h"
#include "fat/partition.h"
#include "fat_format/fat_format.h"
#include "platform/local_path.h"
#include "platform/platform.h"

namespace {

constexpr int kDirPageLength = 20;
// The lines PrintDirHeader prints: a blank one, the path, the serial number, the label, another
// blank one, the column titles and the dashes. A change there has to change this number, or the
// first page comes out too long or too short.
constexpr unsigned kDirHeaderLines = 7;
constexpr const char* kTouchTempFile = "TOUCH.TMP";

std::string NotWrittenBack(int code) {
  return StrFormat("Unable To Write Changed Sector Back To The Drive, Error: %ld", static_cast<long>(code));
}

// Compares the blank-padded 8 + 3 characters, so a name that merely starts with a dot doesn't
// match.
bool IsDotEntry(const DirEntry& entry) {
  std::string name = entry.name() + entry.extension();
  return name == ".          " || name == "..         ";
}

// The sector of the entry the listing returned last, as its step read it, written back.
int WriteListedSector(DirSearch& search, std::string& message) {
  int code = WritePartitionSector(search.part, search.sector, search.buffer.data());
  if (code == 0) return 0;
  message = NotWrittenBack(code);
  return UNABLE_TO_WRITE_DIRECTORY;
}

// A directory path split at its last "\" (else ":") into parent and name, both upper case.
struct SplitDirectory {
  std::string parent;  // including the separator; the current directory's path without one
  std::string name;    // at most 12 characters
};

SplitDirectory SplitDirectoryPath(const Partition& part, const std::string& path) {
  size_t cut = path.rfind('\\');
  if (cut == std::string::npos) cut = path.rfind(':');
  if (cut == std::string::npos) return {UpperAscii(part.current.path), UpperAscii(path.substr(0, 12))};
  return {UpperAscii(path.substr(0, cut + 1)), UpperAscii(path.substr(cut + 1, 12))};
}

// ---- DIR ------------------------------------------------------------------------

// Counts the listing's lines; with paging on, a count that reaches a multiple of the page
// length pauses first. The pause's answer is ignored: the listing always runs to its end.
struct DirPager {
  Console& console;
  bool paging = false;
  unsigned lines = kDirHeaderLines;
  void Line() {
    ++lines;
    const int length = console.PageLength();
    if (paging && length > 0 && lines % static_cast<unsigned>(length) == 0) console.PauseForMore();
  }
};

// The page length becomes 20 while DIR -p runs and gets its value back on every exit.
struct PageLengthScope {
  PageLengthScope(Console& console, bool paging) : length(console.PageLength()), saved(length) {
    if (paging && length == 0) length = kDirPageLength;
  }
  ~PageLengthScope() { length = saved; }
  int& length;
  int saved;
};

void PrintDirHeader(Partition& part, const std::string& listed_path) {
  Console& console = part.console();
  const uint8_t* boot = part.volume.boot.data();
  std::string path = UpperAscii(listed_path);
  console.PrintToConsole(path.find(':') != std::string::npos ? "\nDirectory For Drive: %s\n"
                                                             : "\nDirectory For Drive: SYS:%s\n",
                         path.c_str());
  uint32_t id = fatfmt::Load32(boot + fatfmt::BS_VOLUME_ID);
  std::string label(reinterpret_cast<const char*>(boot + fatfmt::BS_VOLUME_LABEL), 11);
  label = label.substr(0, label.find('\0'));
  for (char& c : label) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  console.PrintToConsole(
      "      Serial Number: %04X:%04X\n       Volume Label: %s\n\n"
      "attr    date                 size        name\n"
      "------  -------------------  ----------  --------------\n",
      static_cast<unsigned>(id >> 16), static_cast<unsigned>(id & 0xFFFF), label.c_str());
}

struct DirTotals {
  unsigned directories = 0;
  unsigned files = 0;
  uint64_t bytes = 0;
  uint64_t allocated = 0;
};

// Pins large values instead of wrapping them: 4294967296 becomes 4294967295, where a plain cast
// would give 0.
uint32_t Clamp32(uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value); }

// One pass over the listing: directories (first pass) or files (second pass).
void DirPass(DirSearch& search, DirEntry entry, bool directories, DirPager& pager, DirTotals& totals) {
  Partition& part = search.part;
  Console& console = part.console();
  for (bool more = true; more && AbortCode() == 0; more = !FindNextEntry(search, &entry)) {
    if (entry.IsDirectory() != directories || IsRecycledEntry(console, entry)) continue;
    pager.Line();
    PrintDirEntryLine(console, entry);
    if (console.VerboseMode()) ShowClusterChain(part.fat, entry.first_cluster());
    if (directories) {
      ++totals.directories;
    } else {
      ++totals.files;
      // A label holds no data, and a long-name piece keeps name characters in the size field.
      if (entry.IsVolumeLabel()) continue;
      uint64_t cluster = part.volume.BytesPerCluster;
      totals.bytes += entry.size();
      totals.allocated += (entry.size() + cluster - 1) / cluster * cluster;
    }
  }
}

void PrintDirTrailer(Partition& part, const DirTotals& totals, DirPager& pager) {
  Console& console = part.console();
  pager.Line();
  console.PrintToConsole("                             ----------\n");
  console.PrintToConsole("       %15s  %15s (%s) bytes\n", StrFormat("%u File(s)", totals.files).c_str(),
                         FormatThousands(Clamp32(totals.bytes)).c_str(), FormatThousands(Clamp32(totals.allocated)).c_str());
  pager.Line();
  console.PrintToConsole("       %15s  %15s bytes free\n", StrFormat("%u Dir(s) ", totals.directories).c_str(),
                         FormatThousands(part.fat.GetFreeSpace()).c_str());
  uint64_t size = static_cast<uint64_t>(part.volume.ClusterLimit - 2) * part.volume.BytesPerCluster;
  console.PrintToConsole("                        %15s Total Partition Size\n", FormatThousands(Clamp32(size)).c_str());
}

// ---- MD and RD ----------------------------------------------------------------------

DirEntry DirectoryEntry(const ShortName& name, uint16_t cluster, uint16_t date, uint16_t time) {
  DirEntry entry;
  entry.SetShortName(name);
  entry.set_attributes(ATTR_DIRECTORY);
  entry.set_date(date);
  entry.set_time(time);
  entry.set_first_cluster(cluster);
  return entry;
}

// The new directory's cluster: "." and ".." in its first sector, zeros in the others.
Failure WriteNewDirectoryCluster(Partition& part, uint16_t cluster, uint16_t parent, uint16_t date, uint16_t time) {
  SectorBuffer sector;
  ShortName dot, dotdot;
  dot.name = ".       ";
  dotdot.name = "..      ";
  DirectoryEntry(dot, cluster, date, time).CopyTo(sector.data());
  DirectoryEntry(dotdot, parent == ROOT_DIR_CLUSTER ? 0 : parent, date, time).CopyTo(sector.data() + kDirEntrySize);
  uint32_t first = part.fat.GetSectorOfCluster(cluster);
  if (first == 0) return Fail(DISK_ERROR_WRITING_SECTOR);  // the run stopped
  for (uint32_t i = 0; i < part.volume.sectors_per_cluster; ++i) {
    int code = WritePartitionSector(part, first + i, sector.data());
    if (code != 0) return Fail(code, StrFormat("Unable To Write Initial Sub-Directory[%ld]", static_cast<long>(i)));
    sector.bytes.fill(0);
  }
  return Failure{};
}

// Counts the live entries up to the end marker; false (with the reason) when a sector cannot
// be read.
bool CountLiveEntries(Partition& part, uint16_t cluster, unsigned* count, Failure* failure) {
  SectorBuffer buffer;
  uint32_t sector = 0;
  std::unique_ptr<SectorWalk> walk = OpenSectorWalk(part.fat, cluster, &sector);
  *count = 0;
  for (; sector != 0; sector = NextSector(part.fat, *walk)) {
    int code = part.drive.ReadHardDriveSector(sector, buffer.data());
    if (code != 0) {
      // Unread entries might be live ones; removing the directory could lose them.
      *failure = Fail(code, StrFormat("Unable To Read/Load Hard Drive Sector: %lld", static_cast<long long>(sector)));
      return false;
    }
    for (unsigned slot = 0; slot < kEntriesPerSector; ++slot) {
      uint8_t first = buffer.data()[slot * kDirEntrySize];
      if (first == kEndOfDirectory) return true;
      if (first != kDeletedEntry) ++*count;
    }
  }
  return true;
}

// ---- DEL, ATTRIB, TOUCH -----------------------------------------------------------------

bool AsksBeforeDeleting(const TokenArray& tokens, unsigned count) {
  if (count > 2 && strcasecmp(tokens[2].c_str(), "-Y") == 0) return false;
  const std::string& p = tokens[1];
  // The length test comes first: for a shorter pattern size() - 4 would wrap around and compare
  // would throw. The separator in the tail makes \DIAGS\*.* ask while A*.* doesn't.
  auto ends_with = [&](const char* tail) { return p.size() >= 4 && p.compare(p.size() - 4, 4, tail) == 0; };
  return p == "*.*" || ends_with("\\*.*") || ends_with("/*.*");
}

bool ConfirmDeleteAll(Console& console) {
  console.FlushKeys();
  console.PrintToConsole("Delete *.*, Are You Sure [N/y]? ");
  int key = console.ReadKey();
  bool yes = key == 'Y' || key == 'y';
  console.PrintToConsole(yes ? "Y\n" : "N\n");
  return yes;
}

Failure CreateEmptyPartitionFile(Partition& part, const std::string& path) {
  std::string temp = HostPath(kTouchTempFile);
  // Made afresh and exclusively: a file left by an earlier run goes, and a link of that
  // name is removed, never written through.
  if (platform::NameTaken(temp)) platform::RemoveFile(temp);
  int error = 0;
  int fd = platform::CreateExclusive(temp, &error);
  if (fd < 0)
    return Fail(UNABLE_TO_CREATE_LOCAL_TEMP_FILE, StrFormat("Unable To Create Local Temp File: %s", kTouchTempFile));
  platform::CloseFile(fd);
  Failure result = CopyLocalFileToFAT16(part, kTouchTempFile, path);
  // After a stop the run does nothing more, as if it had ended there.
  if (part.drive.StopCode() == 0) platform::RemoveFile(temp);
  return result;
}

int MakeDirectory(CommandContext& context, std::string& message, const TokenArray& tokens) {
  Partition& part = context.partition;
  FatTables& fat = part.fat;
  std::string path = tokens[1];
  if (HasWildcard(path)) {
    message = StrFormat("Invalid Filename: %s", path.c_str());
    return INVALID_FILENAME_PARAMETER;
  }
  if (Failure invalid = ValidatePartitionFileName(path, false)) {
    message = invalid.message;
    return invalid.code;
  }
  SplitDirectory split = SplitDirectoryPath(part, path);
  ShortName short_name = SplitShortName(split.name);
  if (split.name == "." || split.name == ".." || short_name.Joined() == "RECYCLED   ") {
    message = "Unable To Create Special Directory: . or ..";
    return BAD_FILENAME_DRIVE_REFERENCE;
  }
  // A blank name or a dot inside it would make an entry no FAT reader accepts.
  if (!IsStorableShortName(short_name)) {
    message = StrFormat("Invalid Filename: %s", path.c_str());
    return INVALID_FILENAME_PARAMETER;
  }
  uint16_t parent = 0;
  if (!ResolveDirectoryPath(part, split.parent, &parent)) {
    message = StrFormat("Unable To Locate Parent Directory: %s", split.parent.c_str());
    return DISK_ERROR_LOCATING_PARENT_DIR;
  }
  std::optional<FoundEntry> directory = FindSubdirectory(part, parent, split.name);
  if (directory && directory->entry.first_cluster() != 0) {
    message = StrFormat("The Specified Directory Already Exists: %s", split.name.c_str());
    return DIR_ALREADY_EXISTS;
  }
  if (FindFile(part, parent, split.name)) {
    message = StrFormat("A File By That Name Already Exists: %s", split.name.c_str());
    return FILE_ALREADY_EXISTS;
  }
  uint16_t date = 0, time = 0;
  StampDateTime(&date, &time);
  uint16_t cluster = fat.FindFreeCluster(2);
  if (cluster == 0) {
    message = StrFormat("Unable To Allocate A Cluster For The New Directory: %s", split.name.c_str());
    return UNABLE_TO_ALLOCATE_CLUSTER;
  }
  [[maybe_unused]] const bool allocated = fat.SetFatEntry(cluster, kEndOfChain);
  assert(allocated);
  Failure result = fat.WriteFatTables();
  if (!result) {
    result = WriteNewDirectoryCluster(part, cluster, parent, date, time);
    if (!result) result = AddDirEntry(part, DirectoryEntry(short_name, cluster, date, time), parent);
    // No entry refers to the cluster: give it back rather than leave it lost.
    if (result) fat.FreeClusterChain(cluster);
  }
  message = result.message;
  return result.code;
}

int RemoveSubdirectory(CommandContext& context, std::string& message, const TokenArray& tokens) {
  Partition& part = context.partition;
  SplitDirectory split = SplitDirectoryPath(part, tokens[1]);
  uint16_t parent = 0;
  if (!ResolveDirectoryPath(part, split.parent, &parent)) {
    message = StrFormat("Unable To Locate Parent Directory: %s", split.parent.c_str());
    return DISK_ERROR_LOCATING_PARENT_DIR;
  }
  std::optional<FoundEntry> found = FindSubdirectory(part, parent, split.name);
  if (!found) {
    message = StrFormat("Unable To Locate Sub-directory: %s", split.name.c_str());
    return DISK_ERROR_LOCATING_DIR;
  }
  const DirEntry& entry = found->entry;
  const uint16_t cluster = entry.first_cluster();
  if (IsRecycledEntry(context.console, entry)) {
    message = "Unable To Remove Special Directory: RECYCLED";
    return BAD_FILENAME_DRIVE_REFERENCE;
  }
  if (IsDotEntry(entry)) {
    message = "Unable To Remove Special Directory: . or ..";
    return BAD_FILENAME_DRIVE_REFERENCE;
  }
  // Removing the current directory would leave the shell working in freed clusters.
  if (cluster == part.current.cluster) {
    message = StrFormat("Unable To Remove The Current Directory: %s", split.name.c_str());
    return BAD_FILENAME_DRIVE_REFERENCE;
  }
  unsigned live = 0;
  Failure unread;
  if (!CountLiveEntries(part, cluster, &live, &unread)) {
    message = unread.message;
    return unread.code;
  }
  if (live > 2) {
    message = StrFormat("Directory Not Empty: %s", split.name.c_str());
    return DIRECTORY_NOT_EMPTY;
  }
  // The entry goes before the chain, as a file's does: a write-back that fails after it
  // leaves lost clusters at worst, never an entry naming clusters that are free again
  // (and may be given to another file).
  std::string old_name = DirEntryFileName(entry);
  std::string deleted_name = old_name;
  deleted_name[0] = static_cast<char>(kDeletedEntry);
  if (Failure renamed = RenameDirEntry(part, parent, old_name, deleted_name)) {
    message = renamed.message;
    return UNABLE_TO_REMOVE_DIR_NAME_ENTRY;
  }
  Failure freed = part.fat.FreeClusterChain(cluster);
  message = freed.message;
  return freed.code;
}

int Rename(CommandContext& context, std::string& message, const TokenArray& tokens) {
  Partition& part = context.partition;
  const std::string& old_path = tokens[1];
  const std::string& new_path = tokens[2];
  if (HasWildcard(new_path)) {
    message = StrFormat("Invalid Filename: %s", new_path.c_str());
    return INVALID_FILENAME_PARAMETER;
  }
  std::string old_directory = GetDirectoryPart(old_path);
  std::string old_name = GetFileNamePart(old_path);
  std::string new_name = GetFileNamePart(new_path);
  if (Failure invalid = ValidatePartitionFileName(new_name, false)) {
    message = invalid.message;
    return invalid.code;
  }
  // A blank or dotted name is no valid entry.
  if (!IsStorableShortName(SplitShortName(new_name))) {
    message = StrFormat("Invalid Filename: %s", new_path.c_str());
    return INVALID_FILENAME_PARAMETER;
  }
  // "." and ".." hold the directory's links (".." names the "." entry).
  if (old_name == "." || old_name == "..") {
    message = "Unable To Rename Special Directory: . or ..";
    return BAD_FILENAME_DRIVE_REFERENCE;
  }
  uint16_t directory = part.current.cluster;
  std::string directory_path = part.current.path;
  bool found = old_directory.empty() || ResolveDirectoryPath(part, old_directory, &directory, &directory_path);
  if (!found || directory == 0) {
    message = StrFormat("Directory/Path Not Found: %s", old_directory.c_str());
    return DIR_PATH_NOT_FOUND;
  }
  std::string candidate = JoinPath(directory_path, new_name);
  uint16_t existing = 0;
  if (ResolveDirectoryPath(part, candidate, &existing)) {
    message = StrFormat("A Directory By That Name Already Exists: %s", candidate.c_str());
    return DIR_ALREADY_EXISTS;
  }
  if (FindFile(part, directory, new_name)) {
    message = "A File By That Name Already Exists";
    return FILE_ALREADY_EXISTS;
  }
  Failure renamed = RenameDirEntry(part, directory, old_path, new_path);
  if (!renamed) return 0;
  message = renamed.message.empty() ? StrFormat("Unable To Rename File: %s to %s", old_name.c_str(), new_name.c_str())
                                    : renamed.message;
  return UNABLE_TO_RENAME_FILE;
}

int DeleteFiles(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count) {
  Partition& part = context.partition;
  const std::string& pattern = tokens[1];
  if (AsksBeforeDeleting(tokens, count) && !ConfirmDeleteAll(context.console)) {
    message = " *User Abort*";
    return USER_ABORT;
  }
  DirEntry entry;
  std::unique_ptr<DirSearch> search;
  Failure listed = FindFirstEntry(part, pattern, &search, &entry);
  if (listed) {
    message = StrFormat("Unable To Locate File[Error: %d]: %s", listed.code, pattern.c_str());
    return FILE_NOT_FOUND;
  }
  unsigned handled = 0;
  int failure = 0;
  ListingDeletion deletion(*search, [&](const Failure& deleted) {
    context.console.PrintToConsole("%s\n", deleted.message.c_str());
    failure = deleted.code;
  });
  for (bool more = true; more && AbortCode() == 0; more = !(listed = FindNextEntry(*search, &entry))) {
    // The volume label and long-name pieces are no files (DeleteFAT16File could only
    // report them missing); a file's long name goes with the file.
    if (entry.IsDirectory() || entry.IsVolumeLabel() || IsRecycledEntry(context.console, entry)) continue;
    ++handled;
    deletion.Delete(entry);
  }
  deletion.Finish();
  FindCloseEntry(search);
  if (handled > 0 || failure != 0) return failure;
  message = StrFormat("Unable To Locate File[Error: %d]: %s", listed.code, pattern.c_str());
  return FILE_NOT_FOUND;
}

int ChangeAttributes(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count) {
  Partition& part = context.partition;
  const std::string& pattern = tokens[1];
  DirEntry entry;
  std::unique_ptr<DirSearch> search;
  if (FindFirstEntry(part, pattern, &search, &entry)) {
    message = StrFormat("Unable To Locate File: %s", pattern.c_str());
    return FILE_NOT_FOUND;
  }
  unsigned handled = 0;
  int result = 0;
  for (bool more = true; more && AbortCode() == 0; more = !FindNextEntry(*search, &entry)) {
    if (entry.IsDirectory() || IsRecycledEntry(context.console, entry) || IsDotEntry(entry)) continue;
    if (count < 3) {
      ++handled;
      context.console.PrintToConsole("%s  ", DirEntryAttributeLetters(entry).c_str());
      context.console.PrintToConsole("%-14s\n", DirEntryDisplayName(entry).c_str());
      continue;
    }
    // Bits set on the volume label could turn it into a long-name piece (0x0F), and those
    // pieces keep name characters where other entries keep attributes.
    if (entry.IsVolumeLabel()) continue;
    ++handled;
    Failure applied = ApplyAttributeString(tokens[2], &search->ListedEntry()[fatfmt::DIR_ATTRIBUTES]);
    message = applied.message;
    result = applied.code;
    if (WriteListedSector(*search, message) != 0) {
      result = UNABLE_TO_WRITE_DIRECTORY;
      break;
    }
  }
  FindCloseEntry(search);
  if (handled == 0 && result == 0) {
    message = StrFormat("Unable To Locate File: %s", pattern.c_str());
    return FILE_NOT_FOUND;
  }
  return result;
}

int TouchFiles(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count) {
  Partition& part = context.partition;
  const std::string& pattern = tokens[1];
  bool create = count == 3 && strncasecmp(tokens[2].c_str(), "-C", 2) == 0;
  if (create) {
    if (HasWildcard(pattern)) {
      message = StrFormat("Invalid Filename: %s", pattern.c_str());
      return INVALID_FILENAME_PARAMETER;
    }
    DeleteFAT16File(part, pattern);
  }
  DirEntry entry;
  std::unique_ptr<DirSearch> search;
  Failure listed = FindFirstEntry(part, pattern, &search, &entry);
  if (listed) {
    if (create) {
      Failure created = CreateEmptyPartitionFile(part, pattern);
      message = created.message;
      return created.code;
    }
    message = StrFormat("Unable To Locate File[Error: %d]: %s", listed.code, pattern.c_str());
    return FILE_NOT_FOUND;
  }
  unsigned handled = 0;
  int result = 0;
  for (bool more = true; more && AbortCode() == 0; more = !(listed = FindNextEntry(*search, &entry))) {
    if (entry.IsDirectory() || IsRecycledEntry(context.console, entry) || entry.IsLongNamePiece()) continue;
    ++handled;
    uint16_t date = 0, time = 0;
    StampDateTime(&date, &time);
    fatfmt::Store16(search->ListedEntry() + fatfmt::DIR_TIME, time);
    fatfmt::Store16(search->ListedEntry() + fatfmt::DIR_DATE, date);
    result = WriteListedSector(*search, message);
    if (result != 0) break;
  }
  FindCloseEntry(search);
  if (handled == 0) {
    message = StrFormat("Unable To Locate File[Error: %d]: %s", listed.code, pattern.c_str());
    return FILE_NOT_FOUND;
  }
  return result;
}

// A command's writes are held by the drive before it reports. A flush that fails is a
// changed directory sector not written back (`code`), unless the command failed already.
int Settled(CommandContext& context, int result, std::string& message, int code) {
  if (context.partition.drive.FlushHardDrive() == 0 || result != 0) return result;
  message = NotWrittenBack(DISK_ERROR_WRITING_SECTOR);
  return code;
}

}  // namespace

int DirCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count) {
  Partition& part = context.partition;
  bool paging = count > 1 && strcasecmp(tokens[count - 1].c_str(), "-p") == 0;
  if (paging) --count;
  PageLengthScope page_length(context.console, paging);
  std::string text = count > 1 ? tokens[1] : part.current.path;
  DirEntry entry;
  std::unique_ptr<DirSearch> search;
  if (Failure listed = FindFirstEntry(part, text, &search, &entry)) {
    message = StrFormat("Unable To Locate Directory/File[Error: %d]: %s", listed.code, text.c_str());
    return FILE_NOT_FOUND;
  }
  // Hundreds of short lines: written in large pieces, and before any pause for a key.
  Console::Held held(context.console);
  PrintDirHeader(part, search->path);
  DirPager pager{context.console, paging};
  DirTotals totals;
  DirPass(*search, entry, true, pager, totals);
  FindCloseEntry(search);
  if (Failure listed = FindFirstEntry(part, text, &search, &entry)) {
    message = StrFormat("Unable To Locate Directory/File, 2nd Time[Error: %d]: %s", listed.code, text.c_str());
    return FILE_NOT_FOUND;
  }
  DirPass(*search, entry, false, pager, totals);
  FindCloseEntry(search);
  PrintDirTrailer(part, totals, pager);
  return 0;
}

int CdCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count) {
  Partition& part = context.partition;
  if (count < 2) {
    message = StrFormat("SYS:%s", part.current.path.c_str());
    return 0;
  }
  uint16_t cluster = 0;
  std::string canonical;
  if (!ResolveDirectoryPath(part, tokens[1], &cluster, &canonical)) {
    message = StrFormat("Unable To Locate Directory: %s", tokens[1].c_str());
    return DIRECTORY_NOT_FOUND;
  }
  part.current.path = canonical;
  part.current.cluster = cluster;
  return 0;
}

int MdCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned) {
  return Settled(context, MakeDirectory(context, message, tokens), message, UNABLE_TO_WRITE_DIRECTORY);
}

int RdCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned) {
  return Settled(context, RemoveSubdirectory(context, message, tokens), message, UNABLE_TO_REMOVE_DIR_NAME_ENTRY);
}

int RenCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned) {
  return Settled(context, Rename(context, message, tokens), message, UNABLE_TO_RENAME_FILE);
}

int DelCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count) {
  return Settled(context, DeleteFiles(context, message, tokens, count), message, UNABLE_TO_WRITE_DIRECTORY);
}

int AttribCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count) {
  return Settled(context, ChangeAttributes(context, message, tokens, count), message, UNABLE_TO_WRITE_DIRECTORY);
}

int TouchCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count) {
  return Settled(context, TouchFiles(context, message, tokens, count), message, UNABLE_TO_WRITE_DIRECTORY);
}

Failure ApplyAttributeString(const std::string& text, uint8_t* attributes) {
  if (text.empty()) return Failure{};
  if (text[0] != '+' && text[0] != '-') return Fail(INVALID_PARAMETER, "Invalid Attribute String. Must Start +/-.");
  uint8_t value = *attributes;
  bool adding = true;
  for (char c : text) {
    uint8_t bit = 0;
    switch (c) {
      case '+':
      case '-':
        adding = c == '+';
        continue;
      case 'a':
        bit = ATTR_ARCHIVE;
        break;
      case 'h':
        bit = ATTR_HIDDEN;
        break;
      case 'r':
        bit = ATTR_READ_ONLY;
        break;
      case 's':
        bit = ATTR_SYSTEM;
        break;
      default:
        return Fail(INVALID_PARAMETER, StrFormat("Illegal Attribute: +/-%c", std::toupper(static_cast<unsigned char>(c))));
    }
    value = adding ? (value | bit) : (value & ~bit);
  }
  *attributes = value;
  return Failure{};
}
