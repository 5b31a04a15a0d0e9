#include "fat/directory.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "disk/le_bytes.h"
#include "disk/program_entry.h"
#include "disk/sector_io.h"
#include "fat/directory_index.h"
#include "platform/platform.h"
#include "shell/console.h"
#include "shell/error_codes.h"

// ---- the entry --------------------------------------------------------------

DirEntry DirEntry::FromBytes(const uint8_t* entry) {
  DirEntry e;
  std::memcpy(e.bytes.data(), entry, kDirEntrySize);
  return e;
}

void DirEntry::CopyTo(uint8_t* entry) const { std::memcpy(entry, bytes.data(), kDirEntrySize); }

std::string DirEntry::name() const { return std::string(bytes.begin() + kName, bytes.begin() + kName + 8); }
std::string DirEntry::extension() const {
  return std::string(bytes.begin() + kExtension, bytes.begin() + kExtension + 3);
}

void DirEntry::SetShortName(const ShortName& short_name) {
  std::string joined = short_name.Joined();
  std::memcpy(bytes.data() + kName, joined.data(), 11);
}

uint16_t DirEntry::time() const { return Load16(bytes.data() + kTime); }
void DirEntry::set_time(uint16_t value) { Store16(bytes.data() + kTime, value); }
uint16_t DirEntry::date() const { return Load16(bytes.data() + kDate); }
void DirEntry::set_date(uint16_t value) { Store16(bytes.data() + kDate, value); }
uint16_t DirEntry::first_cluster() const { return Load16(bytes.data() + kFirstCluster); }
void DirEntry::set_first_cluster(uint16_t value) { Store16(bytes.data() + kFirstCluster, value); }
uint32_t DirEntry::size() const { return Load32(bytes.data() + kSize); }
void DirEntry::set_size(uint32_t value) { Store32(bytes.data() + kSize, value); }

// ---- scanning a directory ------------------------------------------------------

int DirectoryReadAhead::Read(const SectorWalk& walk, uint32_t sector, uint8_t* buffer, const uint8_t** bytes) {
  constexpr uint32_t kMostAhead = 64;  // a root of 1,024 entries, a cluster of 32 KiB
  if ((*bytes = KnownSector(HardDrive, sector)) != nullptr) return 0;
  uint32_t index = sector - walk.base_sector;
  uint32_t left = walk.start_cluster == ROOT_DIR_CLUSTER ? Volume.root_entries / 16u - index
                                                         : walk.sectors_per_cluster - index;
  // Most directories end in their first sectors: start small, take more as the reading goes on.
  run_ = std::min(run_ * 2, kMostAhead);
  if (ReadAheadSectors(HardDrive, sector, std::min(left, run_)) != 0 &&
      (*bytes = KnownSector(HardDrive, sector)) != nullptr)
    return 0;
  *bytes = buffer;
  return ReadHardDriveSector(HardDrive, sector, buffer);
}

namespace {

enum class ScanStop { kFound, kEnd, kLooped, kReadError };

struct ScanOutcome {
  ScanStop stop = ScanStop::kEnd;
  uint32_t sector = 0;
  unsigned slot = 0;
  int code = 0;  // the sector layer's code after kReadError
};

// The slots of one sector as a scan examines them: true when the scan stops there, at a match
// (the sector copied into buffer) or at the end marker.
bool ExamineSlots(uint32_t sector, const uint8_t* bytes, uint8_t* buffer, const DirectoryQuery& query,
                  ScanOutcome* out) {
  for (unsigned slot = 0; slot < kEntriesPerSector; ++slot) {
    const uint8_t* entry = bytes + slot * kDirEntrySize;
    if (query.StopsAtEnd() && entry[0] == kEndOfDirectory) {
      out->stop = ScanStop::kEnd;
      return true;
    }
    if (query.Matches(entry, entry[DirEntry::kAttributes])) {
      if (bytes != buffer) std::memcpy(buffer, bytes, kSectorSize);
      *out = ScanOutcome{ScanStop::kFound, sector, slot, 0};
      return true;
    }
  }
  return false;
}

// Reads the directory's sectors in walk order from its first one and offers each slot to the
// query; the sector of a match is left in buffer. An unreadable sector is passed over with
// skip_unreadable, else it ends the scan.
ScanOutcome ScanFromTheStart(uint16_t cluster, uint8_t* buffer, const DirectoryQuery& query, bool skip_unreadable) {
  ScanOutcome out;
  uint32_t sector = 0;
  DirectoryReadAhead reader;
  std::unique_ptr<SectorWalk> walk = OpenSectorWalk(cluster, &sector);
  for (; sector != 0; sector = NextSector(*walk)) {
    const uint8_t* bytes = nullptr;
    int code = reader.Read(*walk, sector, buffer, &bytes);
    if (code != 0) {
      if (skip_unreadable) continue;
      return ScanOutcome{ScanStop::kReadError, sector, 0, code};
    }
    if (ExamineSlots(sector, bytes, buffer, query, &out)) return out;
  }
  if (walk->cut) out.stop = ScanStop::kLooped;
  return out;
}

// The same scan, going on after what the directory's index covers and adding what it reads.
ScanOutcome ScanOnFromTheIndex(DirectoryIndex& index, uint8_t* buffer, const DirectoryQuery& query,
                               bool skip_unreadable) {
  ScanOutcome out;
  DirectoryReadAhead reader;
  for (uint32_t sector = index.NextUncovered(); sector != 0; sector = index.NextUncovered()) {
    const uint8_t* bytes = nullptr;
    int code = reader.Read(index.walk(), sector, buffer, &bytes);
    if (code != 0) {
      index.Stall();
      if (skip_unreadable) continue;
      return ScanOutcome{ScanStop::kReadError, sector, 0, code};
    }
    index.Add(sector, bytes);
    if (ExamineSlots(sector, bytes, buffer, query, &out)) return out;
  }
  if (!index.Finish()) out.stop = ScanStop::kLooped;
  return out;
}

// A scan of the directory, answered by its index where that covers the answer.
ScanOutcome ScanDirectory(uint16_t cluster, uint8_t* buffer, const DirectoryQuery& query, bool skip_unreadable) {
  DirectoryIndex& index = IndexOfDirectory(cluster);
  const DirectoryIndex::Answer answer = index.Look(query);
  switch (answer.outcome) {
    case DirectoryIndex::Outcome::kFound:
      if (ReadHardDriveSector(HardDrive, answer.at.sector, buffer) == 0)
        return ScanOutcome{ScanStop::kFound, answer.at.sector, answer.at.slot, 0};
      index.Reset(HardDrive);  // a sector the run knew reads no more: trust nothing of it
      break;
    case DirectoryIndex::Outcome::kEnd:
      return ScanOutcome{};
    case DirectoryIndex::Outcome::kReadOn:
      return ScanOnFromTheIndex(index, buffer, query, skip_unreadable);
    case DirectoryIndex::Outcome::kScan:
      break;
  }
  return ScanFromTheStart(cluster, buffer, query, skip_unreadable);
}

// FindFile's name form: the first 12 characters, upper case, split at the first dot.
std::string FileNameForm(const std::string& name) {
  std::string head = UpperAscii(name.substr(0, 12));
  size_t dot = head.find('.');
  std::string base = head.substr(0, dot).substr(0, 8);
  std::string extension = dot == std::string::npos ? std::string() : head.substr(dot + 1, 3);
  base.resize(8, ' ');
  extension.resize(3, ' ');
  return base + extension;
}

// Looks a name form up among the live entries of a kind.
uint16_t FindByForm(uint16_t directory_cluster, const DirectoryQuery& query, uint16_t none, DirEntry* entry,
                    EntryLocation* where) {
  uint8_t* buffer = GetSectorBuffer(4);
  ScanOutcome out = ScanDirectory(directory_cluster, buffer, query, true);
  if (out.stop != ScanStop::kFound) return none;
  uint8_t* found = buffer + out.slot * kDirEntrySize;
  if (entry) *entry = DirEntry::FromBytes(found);
  if (where) *where = EntryLocation{found, buffer, out.sector};
  return Load16(found + DirEntry::kFirstCluster);
}

}  // namespace

uint16_t FindFile(uint16_t directory_cluster, const std::string& name, DirEntry* entry, EntryLocation* where) {
  return FindByForm(directory_cluster, {DirectoryQuery::kFile, FileNameForm(name)}, kFileNotFound, entry, where);
}

uint16_t FindSubdirectory(uint16_t directory_cluster, const std::string& name, DirEntry* entry,
                          EntryLocation* where) {
  return FindByForm(directory_cluster, {DirectoryQuery::kSubdirectory, SplitShortName(name).Joined()}, 0, entry, where);
}

int LocateEntryByShortName(uint16_t directory_cluster, const std::string& form, EntryLocation* where) {
  uint8_t* buffer = GetSectorBuffer(4);
  ScanOutcome out = ScanDirectory(directory_cluster, buffer, {DirectoryQuery::kNamed, form}, false);
  switch (out.stop) {
    case ScanStop::kFound:
      *where = EntryLocation{buffer + out.slot * kDirEntrySize, buffer, out.sector};
      return 0;
    case ScanStop::kReadError:
      *where = EntryLocation{nullptr, buffer, out.sector};
      return out.code;
    case ScanStop::kLooped:
      return FAT_LINKAGE_ERROR;
    case ScanStop::kEnd:
      break;
  }
  return END_OF_DIRECTORY;
}

// ---- long names ---------------------------------------------------------------------

bool IsLongNamePiece(const DirEntry& entry) { return (entry.attributes() & 0x3F) == 0x0F; }

namespace {

bool IsLivePiece(const uint8_t* e) {
  return e[0] != kEndOfDirectory && e[0] != kDeletedEntry && (e[DirEntry::kAttributes] & 0x3F) == 0x0F;
}

// The checksum every piece of a long name carries (offset 13) of the short name it belongs to.
uint8_t ShortNameChecksum(const uint8_t* name11) {
  uint8_t sum = 0;
  for (unsigned i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  return sum;
}

// The unbroken run of live pieces with the checksum directly before the entry, in directory
// order, read from the directory's start; false when the entry's sector is not on the walk
// (a cut chain).
bool ReadPiecesBefore(uint16_t directory_cluster, const EntryLocation& where, uint8_t checksum,
                      std::vector<DirectorySlot>* run) {
  const unsigned slot = static_cast<unsigned>((where.entry - where.buffer) / kDirEntrySize);
  alignas(kSectorSize) std::array<uint8_t, kSectorSize> area{};
  uint32_t sector = 0;
  std::unique_ptr<SectorWalk> walk = OpenSectorWalk(directory_cluster, &sector);
  for (; sector != 0 && sector != where.sector; sector = NextSector(*walk)) {
    int code = ReadHardDriveSector(HardDrive, sector, area.data());
    if (code != 0) {
      run->clear();  // a piece beyond an unreadable sector cannot be known to belong
      continue;
    }
    for (unsigned i = 0; i < kEntriesPerSector; ++i) {
      const uint8_t* e = area.data() + i * kDirEntrySize;
      if (IsLivePiece(e) && e[13] == checksum) {
        run->push_back({sector, i});
      } else {
        run->clear();
      }
    }
  }
  if (sector != where.sector) return false;
  for (unsigned i = 0; i < slot; ++i) {
    const uint8_t* e = where.buffer + i * kDirEntrySize;
    if (IsLivePiece(e) && e[13] == checksum) {
      run->push_back({where.sector, i});
    } else {
      run->clear();
    }
  }
  return true;
}

}  // namespace

int DropLongName(uint16_t directory_cluster, const EntryLocation& where, std::string& message) {
  const unsigned slot = static_cast<unsigned>((where.entry - where.buffer) / kDirEntrySize);
  const uint8_t checksum = ShortNameChecksum(where.entry);
  // Most entries have no long name: nothing to look for unless a piece may precede it.
  if (slot > 0 && !IsLivePiece(where.entry - kDirEntrySize)) return 0;

  std::vector<DirectorySlot> run;
  if (!IndexOfDirectory(directory_cluster).PiecesBefore(where.sector, slot, checksum, &run) &&
      !ReadPiecesBefore(directory_cluster, where, checksum, &run))
    return 0;
  alignas(kSectorSize) std::array<uint8_t, kSectorSize> area{};
  // Earlier sectors first: a crash between the writes leaves an entry without its long
  // name, which every FAT reader accepts, never pieces without their entry.
  for (size_t i = 0; i < run.size();) {
    const uint32_t s = run[i].sector;
    if (s == where.sector) {
      where.buffer[run[i++].slot * kDirEntrySize] = kDeletedEntry;
      continue;
    }
    int code = ReadHardDriveSector(HardDrive, s, area.data());
    if (code != 0) {
      message = StrFormat("Unable To Read/Load Hard Drive Sector: %lld", static_cast<long long>(s));
      return code;
    }
    for (; i < run.size() && run[i].sector == s; ++i) area[run[i].slot * kDirEntrySize] = kDeletedEntry;
    code = WriteHardDriveSector(HardDrive, s, area.data());
    if (code != 0) {
      message = StrFormat("Unable To Write Changed Sector Back To The Drive, Error: %ld", static_cast<long>(code));
      return code;
    }
  }
  return 0;
}

// ---- listings -------------------------------------------------------------------

void ExpandNamePattern(const std::string& pattern, std::string* name, std::string* extension) {
  std::string head = UpperAscii(pattern.substr(0, 12));
  size_t dot = head.find('.');
  auto expand = [](std::string part, size_t width) {
    part = part.substr(0, width);
    size_t star = part.find('*');
    if (star != std::string::npos) part.replace(star, std::string::npos, width - star, '?');
    part.resize(width, ' ');
    return part;
  };
  *name = expand(head.substr(0, dot), 8);
  *extension = expand(dot == std::string::npos ? std::string() : head.substr(dot + 1), 3);
}

namespace {

bool MatchesPattern(const uint8_t* entry, const DirSearch& search) {
  for (unsigned i = 0; i < 11; ++i) {
    char want = i < 8 ? search.name_pattern[i] : search.extension_pattern[i - 8];
    if (want != '?' && static_cast<uint8_t>(want) != entry[i]) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<DirSearch> FindFirstEntry(const std::string& pattern, DirEntry* entry, int* code) {
  uint16_t cluster = CurrentDirectory.cluster;
  std::string path = CurrentDirectory.path;
  std::string names = "*.*";
  if (!pattern.empty() && !ResolveDirectoryPath(pattern, &cluster, &path)) {
    std::string directory = GetDirectoryPart(pattern);
    names = GetFileNamePart(pattern);
    cluster = CurrentDirectory.cluster;
    path = CurrentDirectory.path;
    if (!directory.empty() && !ResolveDirectoryPath(directory, &cluster, &path)) {
      if (code) *code = DIR_PATH_NOT_FOUND;
      return nullptr;
    }
  }
  auto search = std::make_unique<DirSearch>();
  search->cluster = cluster;
  search->path = path;
  ExpandNamePattern(names, &search->name_pattern, &search->extension_pattern);
  search->walk = OpenSectorWalk(cluster, &search->sector);
  if (FindNextEntry(*search, entry, code) != 0) {
    FindCloseEntry(search);
    return nullptr;
  }
  return search;
}

int FindNextEntry(DirSearch& search, DirEntry* entry, int* code) {
  uint8_t* buffer = GetSectorBuffer(9);
  while (!search.done) {
    // Unreadable sectors are passed over; nothing is reported from them.
    const uint8_t* bytes = nullptr;
    if (search.ahead.Read(*search.walk, search.sector, buffer, &bytes) == 0) {
      if (bytes != buffer) std::memcpy(buffer, bytes, kSectorSize);
      while (search.position < kEntriesPerSector) {
        const uint8_t* e = buffer + search.position * kDirEntrySize;
        if (e[0] == kEndOfDirectory) {
          search.done = true;
          break;
        }
        ++search.position;
        if (e[0] != kDeletedEntry && MatchesPattern(e, search)) {
          if (entry) *entry = DirEntry::FromBytes(e);
          if (code) *code = 0;
          return 0;
        }
      }
      if (search.done) break;
    }
    search.sector = NextSector(*search.walk);
    search.position = 0;
    if (search.sector == 0) search.done = true;
  }
  if (code) *code = search.walk && search.walk->cut ? FAT_LINKAGE_ERROR : END_OF_DIRECTORY;
  return 1;
}

void FindCloseEntry(std::unique_ptr<DirSearch>& search) {
  if (search) CloseSectorWalk(search->walk);
  search.reset();
}

// ---- adding entries ---------------------------------------------------------------

namespace {

int AddDirEntryPass(const DirEntry& entry, uint16_t directory_cluster, std::string& message, bool grown) {
  uint8_t* buffer = GetSectorBuffer(7);
  ScanOutcome out = ScanDirectory(directory_cluster, buffer, {DirectoryQuery::kFreeSlot, std::string()}, false);
  switch (out.stop) {
    case ScanStop::kReadError:
      message = StrFormat("Unable To Read/Load Hard Drive Sector: %lld", static_cast<long long>(out.sector));
      return out.code;
    case ScanStop::kLooped:
      message = StrFormat("Directory Cluster Chain Loops, Entry Not Added: %u", static_cast<unsigned>(directory_cluster));
      return FAT_LINKAGE_ERROR;
    case ScanStop::kFound: {
      entry.CopyTo(buffer + out.slot * kDirEntrySize);
      int code = WriteHardDriveSector(HardDrive, out.sector, buffer);
      if (code != 0) {
        message = StrFormat("Unable To Write Changed Sector Back To The Drive, Error: %ld", static_cast<long>(code));
        return UNABLE_TO_WRITE_DIRECTORY;
      }
      message.clear();
      return 0;
    }
    case ScanStop::kEnd:
      break;
  }
  if (directory_cluster == ROOT_DIR_CLUSTER) {
    message = "Root Directory Is Full";
    return ROOT_DIR_NO_FREE_DIR_ENTRIES;
  }
  // The cluster just added was zero-filled, so needing another one means something is off;
  // growing again would only take more clusters.
  if (grown) {
    message = "Recursion Error, Unable To Allocate DIR Cluster";
    return ILLEGAL_RECURSION_ADDING_DIR_CLUSTER;
  }
  int code = ExtendDirectory(directory_cluster, message);
  if (code != 0) return code;
  return AddDirEntryPass(entry, directory_cluster, message, true);
}

}  // namespace

int AddDirEntry(const DirEntry& entry, uint16_t directory_cluster, std::string& message) {
  message.clear();
  return AddDirEntryPass(entry, directory_cluster, message, false);
}

int ExtendDirectory(uint16_t directory_cluster, std::string& message) {
  message.clear();
  uint32_t last = directory_cluster;
  for (uint32_t links = 0;; ++links) {
    uint16_t value = FatLink(last);
    FatEntryClass cls = ClassifyFatEntry(value);
    if (cls == FAT_ENTRY_END) break;
    // Links out of the volume and chains longer than the volume are as bad as a free entry.
    if (cls != FAT_ENTRY_LINK || value >= Volume.ClusterLimit || links >= Volume.ClusterLimit) {
      message = StrFormat("Invalid FAT Entry Detected, FAT #1: %d", value);
      return FAT_LINKAGE_ERROR;
    }
    last = value;
  }
  uint16_t added = FindFreeCluster(last);
  if (added == 0) {
    message = "Unable To Allocate A New Directory Cluster";
    return UNABLE_TO_ALLOCATE_CLUSTER;
  }
  SetFatEntry(added, kEndOfChain);
  SetFatEntry(static_cast<uint16_t>(last), added);
  int result = WriteFatTables(message);

  alignas(kSectorSize) std::array<uint8_t, kSectorSize> zeros{};
  uint32_t first = GetSectorOfCluster(added);
  for (uint32_t i = 0; i < Volume.sectors_per_cluster; ++i) {
    int code = WriteHardDriveSector(HardDrive, first + i, zeros.data());
    if (code != 0) {
      if (result == 0) {
        message = StrFormat("Unable To Clear New Directory Cluster %u (Already Linked To The Directory), Error: %ld",
                            static_cast<unsigned>(added), static_cast<long>(code));
        result = UNABLE_TO_WRITE_DIRECTORY;
      }
      break;
    }
  }
  return result;
}

// ---- dates and times ---------------------------------------------------------------

uint16_t DateWord(const std::tm& when) {
  // The 7-bit year field counts from 1980; 1900-based years + 48 wrap the same way.
  unsigned year = static_cast<unsigned>(((when.tm_year + 48) % 128 + 128) % 128);
  return static_cast<uint16_t>((year << 9) | (static_cast<unsigned>(when.tm_mon + 1) << 5) |
                               static_cast<unsigned>(when.tm_mday));
}

uint16_t TimeWord(const std::tm& when) {
  return static_cast<uint16_t>((static_cast<unsigned>(when.tm_hour) << 11) | (static_cast<unsigned>(when.tm_min) << 5) |
                               static_cast<unsigned>(when.tm_sec / 2));
}

void StampDateTime(uint16_t* date, uint16_t* time) {
  std::tm now = platform::LocalTimeNow();
  if (date) *date = DateWord(now);
  if (time) *time = TimeWord(now);
}

// "%02d/%02d/%04d" with month, day and year; every field fits its width.
std::string FormatEntryDate(uint16_t date) {
  std::string text;
  AppendDecimal(text, (date >> 5) & 0x0F, 2);
  text += '/';
  AppendDecimal(text, date & 0x1F, 2);
  text += '/';
  AppendDecimal(text, (date >> 9) + 1980u, 4);
  return text;
}

// "%02d:%02d:%02d" with hours, minutes and seconds.
std::string FormatEntryTime(uint16_t time) {
  std::string text;
  AppendDecimal(text, time >> 11, 2);
  text += ':';
  AppendDecimal(text, (time >> 5) & 0x3F, 2);
  text += ':';
  AppendDecimal(text, (time & 0x1F) * 2u, 2);
  return text;
}

// ---- the recycle bin and the DIR line -------------------------------------------------

bool IsRecycledEntry(const DirEntry& entry) {
  static const uint8_t kShort[11] = {'R', 'E', 'C', 'Y', 'C', 'L', 'E', 'D', ' ', ' ', ' '};
  static const uint8_t kLongPiece[11] = {0x41, 'R', 0x00, 'e', 0x00, 'c', 0x00, 'y', 0x00, 'c', 0x00};
  bool recycled = std::memcmp(entry.bytes.data(), kShort, 11) == 0 || std::memcmp(entry.bytes.data(), kLongPiece, 11) == 0;
  if (recycled && VerboseMode()) {
    PrintToConsole("\nSpecial Recycled Bin File Encountered\n");
    PrintDirEntryLine(entry);
  }
  return recycled;
}

namespace {

std::string TrimTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string DirEntryFileName(const DirEntry& entry) {
  std::string name = TrimTrailingBlanks(entry.name());
  if (entry.extension() != "   ") name += "." + TrimTrailingBlanks(entry.extension());
  return name;
}

std::string DirEntryDisplayName(const DirEntry& entry) {
  std::string name = DirEntryFileName(entry);
  // Control bytes from a damaged entry would otherwise reach the terminal as commands.
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  if (entry.IsDirectory()) return UpperAscii(name) + "\\";
  if (entry.IsVolumeLabel()) return name;
  return LowerAscii(name);
}

std::string DirEntryAttributeLetters(const DirEntry& entry) {
  static const struct {
    uint8_t bit;
    char letter;
  } kLetters[] = {{ATTR_DIRECTORY, 'd'}, {ATTR_READ_ONLY, 'r'},     {ATTR_HIDDEN, 'h'},
                  {ATTR_SYSTEM, 's'},    {ATTR_VOLUME_LABEL, 'v'}, {ATTR_ARCHIVE, 'a'}};
  std::string letters;
  for (const auto& l : kLetters) letters += (entry.attributes() & l.bit) ? l.letter : '.';
  return letters;
}

void PrintDirEntryLine(const DirEntry& entry) {
  bool directory = entry.IsDirectory();
  bool label = !directory && entry.IsVolumeLabel();
  std::string date = label ? "" : FormatEntryDate(entry.date());
  std::string time = label ? "" : FormatEntryTime(entry.time());
  std::string size = directory || label ? "" : FormatThousands(entry.size());
  // "%s  %s %s %11s  " and "%-14s", put together piece by piece (thousands of lines).
  std::string head = DirEntryAttributeLetters(entry) + "  " + date + " " + time + " ";
  if (size.size() < 11) head.append(11 - size.size(), ' ');
  head += size + "  ";
  std::string name = DirEntryDisplayName(entry);
  if (name.size() < 14) name.append(14 - name.size(), ' ');
  // A file's line goes out in one piece; only a coloured name needs pieces of its own.
  if (!directory && !label) {
    PrintText(head + name + "\n");
    return;
  }
  PrintText(head);
  PrintBright(directory ? kColorGreen : kColorRed, name);
  PrintText("\n");
}
