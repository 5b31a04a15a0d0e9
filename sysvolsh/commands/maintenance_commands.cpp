#include "commands/maintenance_commands.h"

#include <strings.h>

#include <array>
#include <cctype>
#include <memory>

#include "disk/le_bytes.h"
#include "disk/program_entry.h"
#include "disk/sector_io.h"
#include "fat/directory.h"
#include "fat/fat_table.h"
#include "fat/file_transfer.h"
#include "fat/names_paths.h"
#include "platform/local_path.h"
#include "platform/platform.h"
#include "shell/console.h"
#include "shell/error_codes.h"

namespace {

constexpr int kDirPageLength = 20;
constexpr unsigned kDirHeaderLines = 7;
constexpr const char* kTouchTempFile = "TOUCH.TMP";

bool IsDotEntry(const DirEntry& entry) {
  std::string name = entry.name() + entry.extension();
  return name == ".          " || name == "..         ";
}

// The entry a listing returned last, where its step read it: pool buffer 9.
EntryLocation ListedEntry(const DirSearch& search) {
  uint8_t* buffer = GetSectorBuffer(9);
  return EntryLocation{buffer + (search.position - 1) * kDirEntrySize, buffer, search.sector};
}

int WriteListedSector(const EntryLocation& where, std::string& message) {
  int code = WriteHardDriveSector(HardDrive, where.sector, where.buffer);
  if (code == 0) return 0;
  message = StrFormat("Unable To Write Changed Sector Back To The Drive, Error: %ld", static_cast<long>(code));
  return UNABLE_TO_WRITE_DIRECTORY;
}

// A directory path split at its last "\" (else ":") into parent and name, both upper case.
struct SplitDirectory {
  std::string parent;  // including the separator; CurrentDirectory's path without one
  std::string name;    // at most 12 characters
};

SplitDirectory SplitDirectoryPath(const std::string& path) {
  size_t cut = path.rfind('\\');
  if (cut == std::string::npos) cut = path.rfind(':');
  if (cut == std::string::npos) return {UpperAscii(CurrentDirectory.path), UpperAscii(path.substr(0, 12))};
  return {UpperAscii(path.substr(0, cut + 1)), UpperAscii(path.substr(cut + 1, 12))};
}

// ---- DIR ------------------------------------------------------------------------

// Counts the listing's lines; with paging on, a count that reaches a multiple of PAGELEN
// pauses first. The pause's answer is ignored: the listing always runs to its end.
struct DirPager {
  bool paging = false;
  unsigned lines = kDirHeaderLines;
  void Line() {
    ++lines;
    if (paging && PAGELEN > 0 && lines % static_cast<unsigned>(PAGELEN) == 0) PauseForMore();
  }
};

// PAGELEN becomes 20 while DIR -p runs and gets its value back on every exit.
struct PageLengthScope {
  int saved = PAGELEN;
  explicit PageLengthScope(bool paging) {
    if (paging && PAGELEN == 0) PAGELEN = kDirPageLength;
  }
  ~PageLengthScope() { PAGELEN = saved; }
};

void PrintDirHeader(const std::string& listed_path) {
  std::string path = UpperAscii(listed_path);
  PrintToConsole(path.find(':') != std::string::npos ? "\nDirectory For Drive: %s\n" : "\nDirectory For Drive: SYS:%s\n",
                 path.c_str());
  uint32_t id = Load32(Volume.boot + BS_VOLUME_ID);
  std::string label(reinterpret_cast<const char*>(Volume.boot + BS_VOLUME_LABEL), 11);
  label = label.substr(0, label.find('\0'));
  for (char& c : label) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  PrintToConsole(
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

uint32_t Clamp32(uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value); }

// One pass over the listing: directories (first pass) or files (second pass).
void DirPass(DirSearch& search, DirEntry entry, bool directories, DirPager& pager, DirTotals& totals) {
  int code = 0;
  for (bool more = true; more && AbortCode == 0; more = FindNextEntry(search, &entry, &code) == 0) {
    if (entry.IsDirectory() != directories || IsRecycledEntry(entry)) continue;
    pager.Line();
    PrintDirEntryLine(entry);
    if (VerboseMode()) ShowClusterChain(entry.first_cluster());
    if (directories) {
      ++totals.directories;
    } else {
      ++totals.files;
      // A label holds no data, and a long-name piece keeps name characters in the size field.
      if (entry.IsVolumeLabel()) continue;
      uint64_t cluster = Volume.BytesPerCluster;
      totals.bytes += entry.size();
      totals.allocated += (entry.size() + cluster - 1) / cluster * cluster;
    }
  }
}

void PrintDirTrailer(const DirTotals& totals, DirPager& pager) {
  pager.Line();
  PrintToConsole("                             ----------\n");
  PrintToConsole("       %15s  %15s (%s) bytes\n", StrFormat("%u File(s)", totals.files).c_str(),
                 FormatThousands(Clamp32(totals.bytes)).c_str(), FormatThousands(Clamp32(totals.allocated)).c_str());
  pager.Line();
  PrintToConsole("       %15s  %15s bytes free\n", StrFormat("%u Dir(s) ", totals.directories).c_str(),
                 FormatThousands(GetFreeSpace()).c_str());
  uint64_t size = static_cast<uint64_t>(Volume.ClusterLimit - 2) * Volume.BytesPerCluster;
  PrintToConsole("                        %15s Total Partition Size\n", FormatThousands(Clamp32(size)).c_str());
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
int WriteNewDirectoryCluster(uint16_t cluster, uint16_t parent, uint16_t date, uint16_t time, std::string& message) {
  alignas(kSectorSize) std::array<uint8_t, kSectorSize> sector{};
  ShortName dot, dotdot;
  dot.name = ".       ";
  dotdot.name = "..      ";
  DirectoryEntry(dot, cluster, date, time).CopyTo(sector.data());
  DirectoryEntry(dotdot, parent == ROOT_DIR_CLUSTER ? 0 : parent, date, time).CopyTo(sector.data() + kDirEntrySize);
  uint32_t first = GetSectorOfCluster(cluster);
  for (uint32_t i = 0; i < Volume.sectors_per_cluster; ++i) {
    int code = WriteHardDriveSector(HardDrive, first + i, sector.data());
    if (code != 0) {
      message = StrFormat("Unable To Write Initial Sub-Directory[%ld]", static_cast<long>(i));
      return code;
    }
    sector.fill(0);
  }
  return 0;
}

// Counts the live entries up to the end marker; false when a sector cannot be read.
bool CountLiveEntries(uint16_t cluster, unsigned* count, std::string& message, int* code) {
  uint8_t* buffer = GetSectorBuffer(2);
  uint32_t sector = 0;
  std::unique_ptr<SectorWalk> walk = OpenSectorWalk(cluster, &sector);
  *count = 0;
  for (; sector != 0; sector = NextSector(*walk)) {
    *code = ReadHardDriveSector(HardDrive, sector, buffer);
    if (*code != 0) {
      // Unread entries might be live ones; removing the directory could lose them.
      message = StrFormat("Unable To Read/Load Hard Drive Sector: %ld", static_cast<long>(sector));
      return false;
    }
    for (unsigned slot = 0; slot < kEntriesPerSector; ++slot) {
      uint8_t first = buffer[slot * kDirEntrySize];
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
  auto ends_with = [&](const char* tail) { return p.size() >= 4 && p.compare(p.size() - 4, 4, tail) == 0; };
  return p == "*.*" || ends_with("\\*.*") || ends_with("/*.*");
}

bool ConfirmDeleteAll() {
  FlushKeys();
  PrintToConsole("Delete *.*, Are You Sure [N/y]? ");
  int key = ReadKey();
  bool yes = key == 'Y' || key == 'y';
  PrintToConsole(yes ? "Y\n" : "N\n");
  return yes;
}

int CreateEmptyPartitionFile(const std::string& path, std::string& message) {
  std::string temp = HostPath(kTouchTempFile);
  // Made afresh and exclusively: a file left by an earlier run goes, and a link of that
  // name is removed, never written through.
  if (platform::NameTaken(temp)) platform::RemoveFile(temp);
  int error = 0;
  int fd = platform::CreateExclusive(temp, &error);
  if (fd < 0) {
    message = StrFormat("Unable To Create Local Temp File: %s", kTouchTempFile);
    return UNABLE_TO_CREATE_LOCAL_TEMP_FILE;
  }
  platform::CloseFile(fd);
  int code = CopyLocalFileToFAT16(kTouchTempFile, path, message);
  platform::RemoveFile(temp);
  return code;
}

}  // namespace

int DirCommand(std::string& message, const TokenArray& tokens, unsigned count) {
  bool paging = count > 1 && strcasecmp(tokens[count - 1].c_str(), "-p") == 0;
  if (paging) --count;
  PageLengthScope page_length(paging);
  std::string text = count > 1 ? tokens[1] : CurrentDirectory.path;
  DirEntry entry;
  int code = 0;
  std::unique_ptr<DirSearch> search = FindFirstEntry(text, &entry, &code);
  if (!search) {
    message = StrFormat("Unable To Locate Directory/File[Error: %d]: %s", code, text.c_str());
    return FILE_NOT_FOUND;
  }
  // Hundreds of short lines: written in large pieces, and before any pause for a key.
  ConsoleBatch batch;
  PrintDirHeader(search->path);
  DirPager pager{paging};
  DirTotals totals;
  DirPass(*search, entry, true, pager, totals);
  FindCloseEntry(search);
  search = FindFirstEntry(text, &entry, &code);
  if (!search) {
    message = StrFormat("Unable To Locate Directory/File, 2nd Time[Error: %d]: %s", code, text.c_str());
    return FILE_NOT_FOUND;
  }
  DirPass(*search, entry, false, pager, totals);
  FindCloseEntry(search);
  PrintDirTrailer(totals, pager);
  return 0;
}

int CdCommand(std::string& message, const TokenArray& tokens, unsigned count) {
  if (count < 2) {
    message = StrFormat("SYS:%s", CurrentDirectory.path.c_str());
    return 0;
  }
  uint16_t cluster = 0;
  std::string canonical;
  if (!ResolveDirectoryPath(tokens[1], &cluster, &canonical)) {
    message = StrFormat("Unable To Locate Directory: %s", tokens[1].c_str());
    return DIRECTORY_NOT_FOUND;
  }
  CurrentDirectory.path = canonical;
  CurrentDirectory.cluster = cluster;
  return 0;
}

namespace {

int MakeDirectory(std::string& message, const TokenArray& tokens, unsigned) {
  std::string path = tokens[1];
  if (HasWildcard(path)) {
    message = StrFormat("Invalid Filename: %s", path.c_str());
    return INVALID_FILENAME_PARAMETER;
  }
  int code = ValidatePartitionFileName(path, message, false);
  if (code != 0) return code;
  SplitDirectory split = SplitDirectoryPath(path);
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
  if (!ResolveDirectoryPath(split.parent, &parent)) {
    message = StrFormat("Unable To Locate Parent Directory: %s", split.parent.c_str());
    return DISK_ERROR_LOCATING_PARENT_DIR;
  }
  if (FindSubdirectory(parent, split.name) != 0) {
    message = StrFormat("The Specified Directory Already Exists: %s", split.name.c_str());
    return DIR_ALREADY_EXISTS;
  }
  if (FindFile(parent, split.name) != kFileNotFound) {
    message = StrFormat("A File By That Name Already Exists: %s", split.name.c_str());
    return FILE_ALREADY_EXISTS;
  }
  uint16_t date = 0, time = 0;
  StampDateTime(&date, &time);
  uint16_t cluster = FindFreeCluster(2);
  if (cluster == 0) {
    message = StrFormat("Unable To Allocate A Cluster For The New Directory: %s", split.name.c_str());
    return UNABLE_TO_ALLOCATE_CLUSTER;
  }
  SetFatEntry(cluster, kEndOfChain);
  code = WriteFatTables(message);
  if (code != 0) return code;
  code = WriteNewDirectoryCluster(cluster, parent, date, time, message);
  if (code == 0) code = AddDirEntry(DirectoryEntry(short_name, cluster, date, time), parent, message);
  if (code != 0) {
    // No entry refers to the cluster: give it back rather than leave it lost.
    std::string ignored;
    FreeClusterChain(cluster, ignored);
  }
  return code;
}

int RemoveSubdirectory(std::string& message, const TokenArray& tokens, unsigned) {
  SplitDirectory split = SplitDirectoryPath(tokens[1]);
  uint16_t parent = 0;
  if (!ResolveDirectoryPath(split.parent, &parent)) {
    message = StrFormat("Unable To Locate Parent Directory: %s", split.parent.c_str());
    return DISK_ERROR_LOCATING_PARENT_DIR;
  }
  DirEntry entry;
  EntryLocation where;
  uint16_t cluster = FindSubdirectory(parent, split.name, &entry, &where);
  if (where.entry == nullptr) {
    message = StrFormat("Unable To Locate Sub-directory: %s", split.name.c_str());
    return DISK_ERROR_LOCATING_DIR;
  }
  if (IsRecycledEntry(entry)) {
    message = "Unable To Remove Special Directory: RECYCLED";
    return BAD_FILENAME_DRIVE_REFERENCE;
  }
  if (IsDotEntry(entry)) {
    message = "Unable To Remove Special Directory: . or ..";
    return BAD_FILENAME_DRIVE_REFERENCE;
  }
  // Removing the current directory would leave the shell working in freed clusters.
  if (cluster == CurrentDirectory.cluster) {
    message = StrFormat("Unable To Remove The Current Directory: %s", split.name.c_str());
    return BAD_FILENAME_DRIVE_REFERENCE;
  }
  unsigned live = 0;
  int code = 0;
  if (!CountLiveEntries(cluster, &live, message, &code)) return code;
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
  if (!RenameDirEntry(parent, old_name, deleted_name, message)) return UNABLE_TO_REMOVE_DIR_NAME_ENTRY;
  return FreeClusterChain(cluster, message);
}

int Rename(std::string& message, const TokenArray& tokens, unsigned) {
  const std::string& old_path = tokens[1];
  const std::string& new_path = tokens[2];
  if (HasWildcard(new_path)) {
    message = StrFormat("Invalid Filename: %s", new_path.c_str());
    return INVALID_FILENAME_PARAMETER;
  }
  std::string old_directory = GetDirectoryPart(old_path);
  std::string old_name = GetFileNamePart(old_path);
  std::string new_name = GetFileNamePart(new_path);
  int code = ValidatePartitionFileName(new_name, message, false);
  if (code != 0) return code;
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
  uint16_t directory = CurrentDirectory.cluster;
  std::string directory_path = CurrentDirectory.path;
  bool found = old_directory.empty() || ResolveDirectoryPath(old_directory, &directory, &directory_path);
  if (!found || directory == 0) {
    message = StrFormat("Directory/Path Not Found: %s", old_directory.c_str());
    return DIR_PATH_NOT_FOUND;
  }
  std::string candidate = JoinPath(directory_path, new_name);
  uint16_t existing = 0;
  if (ResolveDirectoryPath(candidate, &existing)) {
    message = StrFormat("A Directory By That Name Already Exists: %s", candidate.c_str());
    return DIR_ALREADY_EXISTS;
  }
  if (FindFile(directory, new_name) != kFileNotFound) {
    message = "A File By That Name Already Exists";
    return FILE_ALREADY_EXISTS;
  }
  if (RenameDirEntry(directory, old_path, new_path, message)) return 0;
  if (message.empty()) message = StrFormat("Unable To Rename File: %s to %s", old_name.c_str(), new_name.c_str());
  return UNABLE_TO_RENAME_FILE;
}

int DeleteFiles(std::string& message, const TokenArray& tokens, unsigned count) {
  const std::string& pattern = tokens[1];
  if (AsksBeforeDeleting(tokens, count) && !ConfirmDeleteAll()) {
    message = " *User Abort*";
    return USER_ABORT;
  }
  DirEntry entry;
  int code = 0;
  std::unique_ptr<DirSearch> search = FindFirstEntry(pattern, &entry, &code);
  if (!search) {
    message = StrFormat("Unable To Locate File[Error: %d]: %s", code, pattern.c_str());
    return FILE_NOT_FOUND;
  }
  unsigned handled = 0;
  int failure = 0;
  for (bool more = true; more && AbortCode == 0; more = FindNextEntry(*search, &entry, &code) == 0) {
    // The volume label and long-name pieces are no files (DeleteFAT16File could only
    // report them missing); a file's long name goes with the file.
    if (entry.IsDirectory() || entry.IsVolumeLabel() || IsRecycledEntry(entry)) continue;
    ++handled;
    int result = DeleteFAT16File(message, JoinPath(search->path, DirEntryFileName(entry)));
    if (result != 0) {
      PrintToConsole("%s\n", message.c_str());
      failure = result;
    }
    message.clear();
  }
  FindCloseEntry(search);
  if (handled > 0 || failure != 0) return failure;
  message = StrFormat("Unable To Locate File[Error: %d]: %s", code, pattern.c_str());
  return FILE_NOT_FOUND;
}

int ChangeAttributes(std::string& message, const TokenArray& tokens, unsigned count) {
  const std::string& pattern = tokens[1];
  DirEntry entry;
  int code = 0;
  std::unique_ptr<DirSearch> search = FindFirstEntry(pattern, &entry, &code);
  if (!search) {
    message = StrFormat("Unable To Locate File: %s", pattern.c_str());
    return FILE_NOT_FOUND;
  }
  unsigned handled = 0;
  int result = 0;
  for (bool more = true; more && AbortCode == 0; more = FindNextEntry(*search, &entry, &code) == 0) {
    if (entry.IsDirectory() || IsRecycledEntry(entry) || IsDotEntry(entry)) continue;
    if (count < 3) {
      ++handled;
      PrintToConsole("%s  ", DirEntryAttributeLetters(entry).c_str());
      PrintToConsole("%-14s\n", DirEntryDisplayName(entry).c_str());
      continue;
    }
    // Bits set on the volume label could turn it into a long-name piece (0x0F), and those
    // pieces keep name characters where other entries keep attributes.
    if (entry.IsVolumeLabel()) continue;
    ++handled;
    EntryLocation where = ListedEntry(*search);
    message.clear();
    result = ApplyAttributeString(tokens[2], &where.entry[DirEntry::kAttributes], message);
    if (WriteListedSector(where, message) != 0) {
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

int TouchFiles(std::string& message, const TokenArray& tokens, unsigned count) {
  const std::string& pattern = tokens[1];
  bool create = count == 3 && strncasecmp(tokens[2].c_str(), "-C", 2) == 0;
  if (create) {
    if (HasWildcard(pattern)) {
      message = StrFormat("Invalid Filename: %s", pattern.c_str());
      return INVALID_FILENAME_PARAMETER;
    }
    std::string ignored;
    DeleteFAT16File(ignored, pattern);
  }
  DirEntry entry;
  int code = 0;
  std::unique_ptr<DirSearch> search = FindFirstEntry(pattern, &entry, &code);
  if (!search) {
    if (create) return CreateEmptyPartitionFile(pattern, message);
    message = StrFormat("Unable To Locate File[Error: %d]: %s", code, pattern.c_str());
    return FILE_NOT_FOUND;
  }
  unsigned handled = 0;
  int result = 0;
  for (bool more = true; more && AbortCode == 0; more = FindNextEntry(*search, &entry, &code) == 0) {
    if (entry.IsDirectory() || IsRecycledEntry(entry) || IsLongNamePiece(entry)) continue;
    ++handled;
    EntryLocation where = ListedEntry(*search);
    uint16_t date = 0, time = 0;
    StampDateTime(&date, &time);
    Store16(where.entry + DirEntry::kTime, time);
    Store16(where.entry + DirEntry::kDate, date);
    result = WriteListedSector(where, message);
    if (result != 0) break;
  }
  FindCloseEntry(search);
  if (handled == 0) {
    message = StrFormat("Unable To Locate File[Error: %d]: %s", code, pattern.c_str());
    return FILE_NOT_FOUND;
  }
  return result;
}

// A command's writes are held by the drive before it reports. A flush that fails is a
// changed directory sector not written back (`code`), unless the command failed already.
int Settled(int result, std::string& message, int code) {
  if (FlushHardDrive(HardDrive) == 0 || result != 0) return result;
  message = StrFormat("Unable To Write Changed Sector Back To The Drive, Error: %ld",
                      static_cast<long>(DISK_ERROR_WRITING_SECTOR));
  return code;
}

}  // namespace

int MdCommand(std::string& message, const TokenArray& tokens, unsigned count) {
  return Settled(MakeDirectory(message, tokens, count), message, UNABLE_TO_WRITE_DIRECTORY);
}

int RdCommand(std::string& message, const TokenArray& tokens, unsigned count) {
  return Settled(RemoveSubdirectory(message, tokens, count), message, UNABLE_TO_REMOVE_DIR_NAME_ENTRY);
}

int RenCommand(std::string& message, const TokenArray& tokens, unsigned count) {
  return Settled(Rename(message, tokens, count), message, UNABLE_TO_RENAME_FILE);
}

int DelCommand(std::string& message, const TokenArray& tokens, unsigned count) {
  return Settled(DeleteFiles(message, tokens, count), message, UNABLE_TO_WRITE_DIRECTORY);
}

int AttribCommand(std::string& message, const TokenArray& tokens, unsigned count) {
  return Settled(ChangeAttributes(message, tokens, count), message, UNABLE_TO_WRITE_DIRECTORY);
}

int TouchCommand(std::string& message, const TokenArray& tokens, unsigned count) {
  return Settled(TouchFiles(message, tokens, count), message, UNABLE_TO_WRITE_DIRECTORY);
}

int ApplyAttributeString(const std::string& text, uint8_t* attributes, std::string& message) {
  if (text.empty()) return 0;
  if (text[0] != '+' && text[0] != '-') {
    message = "Invalid Attribute String. Must Start +/-.";
    return INVALID_PARAMETER;
  }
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
        message = StrFormat("Illegal Attribute: +/-%c", std::toupper(static_cast<unsigned char>(c)));
        return INVALID_PARAMETER;
    }
    value = adding ? (value | bit) : (value & ~bit);
  }
  *attributes = value;
  return 0;
}

