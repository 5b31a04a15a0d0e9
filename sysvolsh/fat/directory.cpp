#include "fat/directory.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "base/console.h"
#include "base/error_codes.h"
#include "base/text.h"
#include "fat/directory_index.h"
#include "fat/partition.h"
#include "platform/platform.h"

// ---- the entry --------------------------------------------------------------

DirEntry DirEntry::FromBytes(const uint8_t* entry) {
  DirEntry e;
  std::memcpy(e.bytes.data(), entry, kDirEntrySize);
  return e;
}

void DirEntry::CopyTo(uint8_t* entry) const { std::memcpy(entry, bytes.data(), kDirEntrySize); }

std::string DirEntry::name() const {
  return std::string(bytes.begin() + fatfmt::DIR_NAME, bytes.begin() + fatfmt::DIR_NAME + 8);
}
std::string DirEntry::extension() const {
  return std::string(bytes.begin() + fatfmt::DIR_EXTENSION, bytes.begin() + fatfmt::DIR_EXTENSION + 3);
}

void DirEntry::SetShortName(const ShortName& short_name) {
  std::string joined = short_name.Joined();
  std::memcpy(bytes.data() + fatfmt::DIR_NAME, joined.data(), fatfmt::kNameBytes);
}

// ---- scanning a directory ------------------------------------------------------

int DirectoryReadAhead::Read(Partition& part, const SectorWalk& walk, uint32_t sector, uint8_t* buffer,
                             const uint8_t** bytes) {
  constexpr uint32_t kMostAhead = 64;  // a root of 1,024 entries, a cluster of 32 KiB
  Drive& drive = part.drive;
  if ((*bytes = drive.KnownSector(sector)) != nullptr) return 0;
  uint32_t index = sector - walk.base_sector;
  uint32_t left = walk.start_cluster == ROOT_DIR_CLUSTER ? part.volume.root_entries / 16u - index
                                                         : walk.sectors_per_cluster - index;
  // Most directories end in their first sectors: start small, take more as the reading goes on.
  run_ = std::min(run_ * 2, kMostAhead);
  if (drive.ReadAheadSectors(sector, std::min(left, run_)) != 0 && (*bytes = drive.KnownSector(sector)) != nullptr)
    return 0;
  *bytes = buffer;
  return drive.ReadHardDriveSector(sector, buffer);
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
    if (query.Matches(entry, entry[fatfmt::DIR_ATTRIBUTES])) {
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
ScanOutcome ScanFromTheStart(Partition& part, uint16_t cluster, uint8_t* buffer, const DirectoryQuery& query,
                             bool skip_unreadable) {
  ScanOutcome out;
  uint32_t sector = 0;
  DirectoryReadAhead reader;
  std::unique_ptr<SectorWalk> walk = OpenSectorWalk(part.fat, cluster, &sector);
  for (; sector != 0; sector = NextSector(part.fat, *walk)) {
    const uint8_t* bytes = nullptr;
    int code = reader.Read(part, *walk, sector, buffer, &bytes);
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
ScanOutcome ScanOnFromTheIndex(Partition& part, DirectoryIndex& index, uint8_t* buffer, const DirectoryQuery& query,
                               bool skip_unreadable) {
  ScanOutcome out;
  DirectoryReadAhead reader;
  for (uint32_t sector = index.NextUncovered(part.fat); sector != 0; sector = index.NextUncovered(part.fat)) {
    const uint8_t* bytes = nullptr;
    int code = reader.Read(part, index.walk(), sector, buffer, &bytes);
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
ScanOutcome ScanDirectory(Partition& part, uint16_t cluster, uint8_t* buffer, const DirectoryQuery& query,
                          bool skip_unreadable) {
  // A listing's pattern is first tried as a directory's name (DIR \D\*.TXT), once: for that
  // an index of a directory not indexed yet would cost more to make than the scan it saves.
  if (query.form.find_first_of("*?") != std::string::npos && !part.indexes.HasIndex(cluster))
    return ScanFromTheStart(part, cluster, buffer, query, skip_unreadable);
  DirectoryIndex& index = part.indexes.IndexOfDirectory(part.fat, cluster);
  const DirectoryIndex::Answer answer = index.Look(query);
  switch (answer.outcome) {
    case DirectoryIndex::Outcome::kFound:
      if (part.drive.ReadHardDriveSector(answer.at.sector, buffer) == 0)
        return ScanOutcome{ScanStop::kFound, answer.at.sector, answer.at.slot, 0};
      index.Reset(part.drive.ForgottenCount());  // a sector the run knew reads no more: trust nothing of it
      break;
    case DirectoryIndex::Outcome::kEnd:
      return ScanOutcome{};
    case DirectoryIndex::Outcome::kReadOn:
      return ScanOnFromTheIndex(part, index, buffer, query, skip_unreadable);
    case DirectoryIndex::Outcome::kScan:
      break;
  }
  return ScanFromTheStart(part, cluster, buffer, query, skip_unreadable);
}

// FindFile's name form: the first 12 characters, upper case, split at the first dot.
std::string FileNameForm(const std::string& name) {
  std::string head = UpperAscii(name.substr(0, 12));
  size_t dot = head.find('.');
  const fatfmt::ShortNameBytes form = fatfmt::PadShortName(
      head.substr(0, dot).substr(0, 8), dot == std::string::npos ? std::string() : head.substr(dot + 1, 3));
  return std::string(form.data(), form.size());
}

// Looks a name form up among the live entries of a kind.
std::optional<FoundEntry> FindByForm(Partition& part, uint16_t directory_cluster, const DirectoryQuery& query) {
  FoundEntry found;
  ScanOutcome out = ScanDirectory(part, directory_cluster, found.where.buffer.data(), query, true);
  if (out.stop != ScanStop::kFound) return std::nullopt;
  found.where.sector = out.sector;
  found.where.slot = out.slot;
  found.entry = DirEntry::FromBytes(found.where.entry());
  return found;
}

}  // namespace

std::optional<FoundEntry> FindFile(Partition& part, uint16_t directory_cluster, const std::string& name) {
  return FindByForm(part, directory_cluster, {DirectoryQuery::kFile, FileNameForm(name)});
}

std::optional<FoundEntry> FindSubdirectory(Partition& part, uint16_t directory_cluster, const std::string& name) {
  return FindByForm(part, directory_cluster, {DirectoryQuery::kSubdirectory, SplitShortName(name).Joined()});
}

Failure LocateEntryByShortName(Partition& part, uint16_t directory_cluster, const std::string& form,
                               EntryLocation* where) {
  ScanOutcome out = ScanDirectory(part, directory_cluster, where->buffer.data(), {DirectoryQuery::kNamed, form}, false);
  where->sector = out.sector;
  where->slot = out.slot;
  switch (out.stop) {
    case ScanStop::kFound:
      return Failure{};
    case ScanStop::kReadError:
      return Fail(out.code);
    case ScanStop::kLooped:
      return Fail(FAT_LINKAGE_ERROR);
    case ScanStop::kEnd:
      break;
  }
  return Fail(END_OF_DIRECTORY);
}

// ---- long names ---------------------------------------------------------------------

namespace {

bool IsLivePiece(const uint8_t* e) {
  return e[0] != kEndOfDirectory && e[0] != kDeletedEntry && fatfmt::IsLongNamePiece(e[fatfmt::DIR_ATTRIBUTES]);
}

// The unbroken run of live pieces with the checksum directly before the entry, in directory
// order, read from the directory's start; false when the entry's sector is not on the walk
// (a cut chain).
bool ReadPiecesBefore(Partition& part, uint16_t directory_cluster, const EntryLocation& where, uint8_t checksum,
                      std::vector<DirectorySlot>* run) {
  SectorBuffer area;
  uint32_t sector = 0;
  std::unique_ptr<SectorWalk> walk = OpenSectorWalk(part.fat, directory_cluster, &sector);
  for (; sector != 0 && sector != where.sector; sector = NextSector(part.fat, *walk)) {
    int code = part.drive.ReadHardDriveSector(sector, area.data());
    if (code != 0) {
      run->clear();  // a piece beyond an unreadable sector cannot be known to belong
      continue;
    }
    for (unsigned i = 0; i < kEntriesPerSector; ++i) {
      const uint8_t* e = area.data() + i * kDirEntrySize;
      if (IsLivePiece(e) && e[fatfmt::LDIR_CHECKSUM] == checksum) {
        run->push_back({sector, i});
      } else {
        run->clear();
      }
    }
  }
  if (sector != where.sector) return false;
  for (unsigned i = 0; i < where.slot; ++i) {
    const uint8_t* e = where.buffer.data() + i * kDirEntrySize;
    if (IsLivePiece(e) && e[fatfmt::LDIR_CHECKSUM] == checksum) {
      run->push_back({where.sector, i});
    } else {
      run->clear();
    }
  }
  return true;
}

}  // namespace

Failure DropLongName(Partition& part, uint16_t directory_cluster, EntryLocation& where) {
  const uint8_t checksum = fatfmt::LongNameChecksum(where.entry());
  // Most entries have no long name: nothing to look for unless a piece may precede it.
  if (where.slot > 0 && !IsLivePiece(where.entry() - kDirEntrySize)) return Failure{};

  std::vector<DirectorySlot> run;
  if (!part.indexes.IndexOfDirectory(part.fat, directory_cluster).PiecesBefore(where.sector, where.slot, checksum, &run) &&
      !ReadPiecesBefore(part, directory_cluster, where, checksum, &run))
    return Failure{};
  SectorBuffer area;
  // Earlier sectors first: a crash between the writes leaves an entry without its long
  // name, which every FAT reader accepts, never pieces without their entry.
  for (size_t i = 0; i < run.size();) {
    const uint32_t s = run[i].sector;
    if (s == where.sector) {
      where.buffer.data()[run[i++].slot * kDirEntrySize] = kDeletedEntry;
      continue;
    }
    int code = part.drive.ReadHardDriveSector(s, area.data());
    if (code != 0) return Fail(code, StrFormat("Unable To Read/Load Hard Drive Sector: %lld", static_cast<long long>(s)));
    for (; i < run.size() && run[i].sector == s; ++i) area.data()[run[i].slot * kDirEntrySize] = kDeletedEntry;
    code = WritePartitionSector(part, s, area.data());
    if (code != 0)
      return Fail(code, StrFormat("Unable To Write Changed Sector Back To The Drive, Error: %ld", static_cast<long>(code)));
  }
  return Failure{};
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
  for (unsigned i = 0; i < fatfmt::kNameBytes; ++i) {
    char want = i < 8 ? search.name_pattern[i] : search.extension_pattern[i - 8];
    if (want != '?' && static_cast<uint8_t>(want) != entry[i]) return false;
  }
  return true;
}

}  // namespace

Failure FindFirstEntry(Partition& part, const std::string& pattern, std::unique_ptr<DirSearch>* out, DirEntry* entry) {
  out->reset();
  uint16_t cluster = part.current.cluster;
  std::string path = part.current.path;
  std::string names = "*.*";
  if (!pattern.empty() && !ResolveDirectoryPath(part, pattern, &cluster, &path)) {
    std::string directory = GetDirectoryPart(pattern);
    names = GetFileNamePart(pattern);
    cluster = part.current.cluster;
    path = part.current.path;
    if (!directory.empty() && !ResolveDirectoryPath(part, directory, &cluster, &path)) return Fail(DIR_PATH_NOT_FOUND);
  }
  auto search = std::make_unique<DirSearch>(part);
  search->cluster = cluster;
  search->path = path;
  ExpandNamePattern(names, &search->name_pattern, &search->extension_pattern);
  search->walk = OpenSectorWalk(part.fat, cluster, &search->sector);
  Failure first = FindNextEntry(*search, entry);
  if (first) return first;
  *out = std::move(search);
  return Failure{};
}

Failure FindNextEntry(DirSearch& search, DirEntry* entry) {
  Partition& part = search.part;
  uint8_t* buffer = search.buffer.data();
  while (!search.done) {
    // Unreadable sectors are passed over; nothing is reported from them. The sector is read
    // again for each entry unless nothing changed since.
    bool readable = search.sector != 0;
    if (readable && (search.held_sector != search.sector || search.held_at != part.drive.Generation())) {
      const uint8_t* bytes = nullptr;
      readable = search.ahead.Read(part, *search.walk, search.sector, buffer, &bytes) == 0;
      if (readable && bytes != buffer) std::memcpy(buffer, bytes, kSectorSize);
      search.held_sector = readable ? search.sector : 0;
      search.held_at = part.drive.Generation();
    }
    if (readable) {
      while (search.position < kEntriesPerSector) {
        const uint8_t* e = buffer + search.position * kDirEntrySize;
        if (e[0] == kEndOfDirectory) {
          search.done = true;
          break;
        }
        ++search.position;
        if (e[0] != kDeletedEntry && MatchesPattern(e, search)) {
          if (entry) *entry = DirEntry::FromBytes(e);
          return Failure{};
        }
      }
      if (search.done) break;
    }
    search.previous_sector = search.sector;
    search.sector = search.sector == 0 ? 0 : NextSector(part.fat, *search.walk);
    search.position = 0;
    if (search.sector == 0) search.done = true;
  }
  return Fail(search.walk && search.walk->cut ? FAT_LINKAGE_ERROR : END_OF_DIRECTORY);
}

void FindCloseEntry(std::unique_ptr<DirSearch>& search) {
  if (search) CloseSectorWalk(search->walk);
  search.reset();
}

// ---- adding entries ---------------------------------------------------------------

namespace {

Failure AddDirEntryPass(Partition& part, const DirEntry& entry, uint16_t directory_cluster, bool grown) {
  SectorBuffer buffer;
  ScanOutcome out = ScanDirectory(part, directory_cluster, buffer.data(), {DirectoryQuery::kFreeSlot, std::string()}, false);
  switch (out.stop) {
    case ScanStop::kReadError:
      return Fail(out.code, StrFormat("Unable To Read/Load Hard Drive Sector: %lld", static_cast<long long>(out.sector)));
    case ScanStop::kLooped:
      return Fail(FAT_LINKAGE_ERROR, StrFormat("Directory Cluster Chain Loops, Entry Not Added: %u",
                                               static_cast<unsigned>(directory_cluster)));
    case ScanStop::kFound: {
      entry.CopyTo(buffer.data() + out.slot * kDirEntrySize);
      int code = WritePartitionSector(part, out.sector, buffer.data());
      if (code != 0)
        return Fail(UNABLE_TO_WRITE_DIRECTORY,
                    StrFormat("Unable To Write Changed Sector Back To The Drive, Error: %ld", static_cast<long>(code)));
      return Failure{};
    }
    case ScanStop::kEnd:
      break;
  }
  if (directory_cluster == ROOT_DIR_CLUSTER) return Fail(ROOT_DIR_NO_FREE_DIR_ENTRIES, "Root Directory Is Full");
  // The cluster just added was zero-filled, so needing another one means something is off;
  // growing again would only take more clusters.
  if (grown) return Fail(ILLEGAL_RECURSION_ADDING_DIR_CLUSTER, "Recursion Error, Unable To Allocate DIR Cluster");
  Failure extended = ExtendDirectory(part, directory_cluster);
  if (extended) return extended;
  return AddDirEntryPass(part, entry, directory_cluster, true);
}

}  // namespace

Failure AddDirEntry(Partition& part, const DirEntry& entry, uint16_t directory_cluster) {
  return AddDirEntryPass(part, entry, directory_cluster, false);
}

Failure ExtendDirectory(Partition& part, uint16_t directory_cluster) {
  FatTables& fat = part.fat;
  const uint32_t limit = part.volume.ClusterLimit;
  uint32_t last = directory_cluster;
  for (uint32_t links = 0;; ++links) {
    uint16_t value = fat.FatLink(last);
    FatEntryClass cls = ClassifyFatEntry(value);
    if (cls == FAT_ENTRY_END) break;
    // Links out of the volume and chains longer than the volume are as bad as a free entry.
    if (cls != FAT_ENTRY_LINK || value >= limit || links >= limit)
      return Fail(FAT_LINKAGE_ERROR, StrFormat("Invalid FAT Entry Detected, FAT #1: %d", value));
    last = value;
  }
  uint16_t added = fat.FindFreeCluster(last);
  if (added == 0) return Fail(UNABLE_TO_ALLOCATE_CLUSTER, "Unable To Allocate A New Directory Cluster");
  // Both lie inside the volume, and so inside the table.
  [[maybe_unused]] const bool linked = fat.SetFatEntry(added, kEndOfChain) && fat.SetFatEntry(static_cast<uint16_t>(last), added);
  assert(linked);
  Failure result = fat.WriteFatTables();

  SectorBuffer zeros;
  uint32_t first = fat.GetSectorOfCluster(added);
  for (uint32_t i = 0; first != 0 && i < part.volume.sectors_per_cluster; ++i) {
    int code = WritePartitionSector(part, first + i, zeros.data());
    if (code != 0) {
      if (!result)
        result = Fail(UNABLE_TO_WRITE_DIRECTORY,
                      StrFormat("Unable To Clear New Directory Cluster %u (Already Linked To The Directory), Error: %ld",
                                static_cast<unsigned>(added), static_cast<long>(code)));
      break;
    }
  }
  return result;
}

// ---- dates and times ---------------------------------------------------------------

void StampDateTime(uint16_t* date, uint16_t* time) {
  const fatfmt::DosStamp stamp = fatfmt::StampOf(platform::LocalTimeNow());
  if (date) *date = stamp.date;
  if (time) *time = stamp.time;
}

// "%02d/%02d/%04d" with month, day and year; every field fits its width.
std::string FormatEntryDate(uint16_t date) {
  const fatfmt::DosDate fields = fatfmt::DateOf(date);
  std::string text;
  AppendDecimal(text, fields.month, 2);
  text += '/';
  AppendDecimal(text, fields.day, 2);
  text += '/';
  AppendDecimal(text, fields.year, 4);
  return text;
}

// "%02d:%02d:%02d" with hours, minutes and seconds.
std::string FormatEntryTime(uint16_t time) {
  const fatfmt::DosTime fields = fatfmt::TimeOf(time);
  std::string text;
  AppendDecimal(text, fields.hours, 2);
  text += ':';
  AppendDecimal(text, fields.minutes, 2);
  text += ':';
  AppendDecimal(text, fields.seconds, 2);
  return text;
}

// ---- the recycle bin and the DIR line -------------------------------------------------

bool IsRecycledEntry(Console& console, const DirEntry& entry) {
  static const uint8_t kShort[11] = {'R', 'E', 'C', 'Y', 'C', 'L', 'E', 'D', ' ', ' ', ' '};
  static const uint8_t kLongPiece[11] = {0x41, 'R', 0x00, 'e', 0x00, 'c', 0x00, 'y', 0x00, 'c', 0x00};
  bool recycled = std::memcmp(entry.bytes.data(), kShort, 11) == 0 || std::memcmp(entry.bytes.data(), kLongPiece, 11) == 0;
  if (recycled && console.VerboseMode()) {
    console.PrintToConsole("\nSpecial Recycled Bin File Encountered\n");
    PrintDirEntryLine(console, entry);
  }
  return recycled;
}

std::string DirEntryFileName(const DirEntry& entry) {
  return fatfmt::DisplayName(reinterpret_cast<const char*>(entry.bytes.data()));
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

void PrintDirEntryLine(Console& console, const DirEntry& entry) {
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
    console.PrintText(head + name + "\n");
    return;
  }
  console.PrintText(head);
  console.PrintBright(directory ? kColorGreen : kColorRed, name);
  console.PrintText("\n");
}

namespace {

bool StartsWithSys(const std::string& path) { return path.size() >= 4 && UpperAscii(path.substr(0, 4)) == "SYS:"; }

// Walks the components of an absolute path from the root; the 22nd and later are ignored.
bool WalkComponents(Partition& part, const std::string& path, uint16_t* cluster) {
  uint16_t here = ROOT_DIR_CLUSTER;
  size_t used = 0;
  size_t start = 0;
  while (start <= path.size() && used < kMaxPathComponents) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      std::optional<FoundEntry> found = FindSubdirectory(part, here, path.substr(start, end - start));
      if (!found) return false;
      const uint16_t next = found->entry.first_cluster();
      // An entry pointing outside the data area names no directory we could read.
      if (next < 2 || next >= part.volume.ClusterLimit) {
        part.console().WriteLogLine("ResolveDirectoryPath", "Directory Entry Points Outside The Volume: %s, Cluster %u",
                                    path.substr(start, end - start).c_str(), static_cast<unsigned>(next));
        return false;
      }
      here = next;
      ++used;
    }
    start = end + 1;
  }
  *cluster = here;
  return true;
}

// The current path without its last component ("\" when nothing is left).
std::string ParentOfCurrent(const CurrentDirectoryState& current) {
  std::string path = current.path;
  while (!path.empty() && path.back() == '\\') path.pop_back();
  size_t cut = path.rfind('\\');
  path = cut == std::string::npos ? std::string() : path.substr(0, cut);
  return path.empty() ? "\\" : path;
}

}  // namespace

bool ResolveDirectoryPath(Partition& part, const std::string& path, uint16_t* cluster, std::string* canonical) {
  const CurrentDirectoryState& current = part.current;
  if (path.size() > kMaxPathLength) return false;
  if (path == ".") {
    *cluster = current.cluster;
    if (canonical) *canonical = current.path;
    return true;
  }
  std::string walk;
  if (path == "..") {
    if (current.path == "\\") {
      *cluster = ROOT_DIR_CLUSTER;
      if (canonical) *canonical = "\\";
      return true;
    }
    walk = ParentOfCurrent(current);
  } else {
    walk = path;
    if (walk.find(':') != std::string::npos) {
      if (!StartsWithSys(walk)) return false;
      walk.erase(0, 4);
      if (walk.find(':') != std::string::npos) return false;
    }
    if (walk.empty() || walk[0] != '\\') {
      const std::string& here = current.path;
      walk = here + (!here.empty() && here.back() == '\\' ? "" : "\\") + walk;
      // Joined paths are held to the same limit as typed ones; never cut them.
      if (walk.size() > kMaxPathLength) return false;
    }
  }
  uint16_t found = ROOT_DIR_CLUSTER;
  if (!WalkComponents(part, walk, &found)) return false;
  bool any_component = walk.find_first_not_of('\\') != std::string::npos;
  *cluster = found;
  if (canonical) *canonical = any_component ? LowerAscii(walk) : "\\";
  return true;
}
