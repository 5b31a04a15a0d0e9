// Directory entries, the exact-name lookups, the wildcard listing, entry insertion with the
// growth of a full subdirectory, date and time words, the recycle-bin test, and the
// resolution of a directory path against the current directory.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "disk/sector_io.h"
#include "fat/failure.h"
#include "fat/fat_table.h"
#include "fat/names_paths.h"
#include "fat_format/fat_format.h"

class Console;
class Partition;

using fatfmt::ATTR_ARCHIVE;
using fatfmt::ATTR_DIRECTORY;
using fatfmt::ATTR_HIDDEN;
using fatfmt::ATTR_READ_ONLY;
using fatfmt::ATTR_SYSTEM;
using fatfmt::ATTR_VOLUME_LABEL;
using fatfmt::kDeletedEntry;
using fatfmt::kEndOfDirectory;

constexpr unsigned kDirEntrySize = fatfmt::kEntryBytes;
constexpr unsigned kEntriesPerSector = fatfmt::kEntriesPerSector;

// The 32-byte FAT directory entry, its fields at the format's offsets, little-endian.
struct DirEntry {
  std::array<uint8_t, kDirEntrySize> bytes{};

  static DirEntry FromBytes(const uint8_t* entry);
  void CopyTo(uint8_t* entry) const;

  uint8_t first_byte() const { return bytes[fatfmt::DIR_NAME]; }
  std::string name() const;       // the 8 name bytes, blanks kept
  std::string extension() const;  // the 3 extension bytes, blanks kept
  void SetShortName(const ShortName& short_name);
  uint8_t attributes() const { return bytes[fatfmt::DIR_ATTRIBUTES]; }
  void set_attributes(uint8_t value) { bytes[fatfmt::DIR_ATTRIBUTES] = value; }
  uint16_t time() const { return fatfmt::Load16(bytes.data() + fatfmt::DIR_TIME); }
  void set_time(uint16_t value) { fatfmt::Store16(bytes.data() + fatfmt::DIR_TIME, value); }
  uint16_t date() const { return fatfmt::Load16(bytes.data() + fatfmt::DIR_DATE); }
  void set_date(uint16_t value) { fatfmt::Store16(bytes.data() + fatfmt::DIR_DATE, value); }
  uint16_t first_cluster() const { return fatfmt::Load16(bytes.data() + fatfmt::DIR_FIRST_CLUSTER); }
  void set_first_cluster(uint16_t value) { fatfmt::Store16(bytes.data() + fatfmt::DIR_FIRST_CLUSTER, value); }
  uint32_t size() const { return fatfmt::Load32(bytes.data() + fatfmt::DIR_SIZE); }
  void set_size(uint32_t value) { fatfmt::Store32(bytes.data() + fatfmt::DIR_SIZE, value); }

  bool IsDirectory() const { return (attributes() & ATTR_DIRECTORY) != 0; }
  bool IsVolumeLabel() const { return (attributes() & ATTR_VOLUME_LABEL) != 0; }
  // A piece of a long name (attribute bits 0x0F); its other bytes belong to the name.
  bool IsLongNamePiece() const { return fatfmt::IsLongNamePiece(attributes()); }
};

// The sector a lookup found its entry in, as it stood on the drive, and the entry's slot in
// it: a caller may change the entry here and write the sector back.
struct EntryLocation {
  SectorBuffer buffer;
  uint32_t sector = 0;
  unsigned slot = 0;
  uint8_t* entry() { return buffer.data() + slot * kDirEntrySize; }
  const uint8_t* entry() const { return buffer.data() + slot * kDirEntrySize; }
};

struct FoundEntry {
  DirEntry entry;
  EntryLocation where;
};

// The first file (neither directory nor volume label) of the directory whose name form
// (first 12 characters, upper case, split at the first dot) matches; none when there is none.
std::optional<FoundEntry> FindFile(Partition& part, uint16_t directory_cluster, const std::string& name);
// The first subdirectory whose short form (SplitShortName) matches ("." and ".." are
// ordinary entries here); none when there is none.
std::optional<FoundEntry> FindSubdirectory(Partition& part, uint16_t directory_cluster, const std::string& name);

// The first live entry whose 11 name bytes equal `form` (a ShortName::Joined()), whatever its
// attributes: *where filled. END_OF_DIRECTORY when there is none; FAT_LINKAGE_ERROR when the
// chain loops; the sector layer's code when a sector cannot be read (where->sector names it).
Failure LocateEntryByShortName(Partition& part, uint16_t directory_cluster, const std::string& form,
                               EntryLocation* where);

// A directory's sectors read ahead, a run at a time, into what the run knows of the drive:
// the rest of the root area or of the current cluster. The walk is never stepped ahead, so a
// chain's end, loop or bad link is met exactly where a sector-by-sector reader meets it. A
// sector that the run did not carry is read on its own, with its log line, when it is asked for.
class DirectoryReadAhead {
 public:
  // The sector just returned by the walk: 0 with *bytes in what the run knows of the drive
  // (valid until the next transfer), or in `buffer` when it was read on its own; else the
  // sector layer's code.
  int Read(Partition& part, const SectorWalk& walk, uint32_t sector, uint8_t* buffer, const uint8_t** bytes);

 private:
  uint32_t run_ = 8;  // doubled before each read ahead: 16 sectors first
};

// One wildcard listing, from FindFirstEntry to FindCloseEntry. Each step leaves its sector in
// `buffer`, as it stands on the drive, so the directory may change while it is open.
struct DirSearch {
  explicit DirSearch(Partition& p) : part(p) {}
  Partition& part;
  bool done = false;
  uint16_t cluster = ROOT_DIR_CLUSTER;
  uint32_t sector = 0;
  uint32_t previous_sector = 0;  // the walk's sector before `sector`; 0 at the first
  unsigned position = 0;  // next entry of the sector to examine, 0..15
  std::unique_ptr<SectorWalk> walk;
  std::string name_pattern;       // 8 characters, "?" matches any byte
  std::string extension_pattern;  // 3 characters
  std::string path;               // the listed directory, canonical (lower case)
  DirectoryReadAhead ahead;
  SectorBuffer buffer;
  // `buffer` holds this sector as the drive held it at this drive generation.
  uint32_t held_sector = 0;
  uint64_t held_at = 0;
  // The entry the last step returned, in `buffer` (the sector `sector`).
  uint8_t* ListedEntry() { return buffer.data() + (position - 1) * kDirEntrySize; }
};
// Starts a listing of a directory ("" = the current one; a path that resolves as a whole
// lists that directory) or of a name pattern in a directory: *search with the first match in
// *entry; else DIR_PATH_NOT_FOUND, END_OF_DIRECTORY, or FAT_LINKAGE_ERROR when the
// directory's chain loops.
Failure FindFirstEntry(Partition& part, const std::string& pattern, std::unique_ptr<DirSearch>* search,
                       DirEntry* entry);
// The next match in *entry; END_OF_DIRECTORY when none is left (FAT_LINKAGE_ERROR when the
// listing stopped at a looping chain).
Failure FindNextEntry(DirSearch& search, DirEntry* entry);
void FindCloseEntry(std::unique_ptr<DirSearch>& search);
// The two fields of a listing pattern ("*.TMP" gives "????????" and "TMP").
void ExpandNamePattern(const std::string& pattern, std::string* name, std::string* extension);

// Other systems keep a long name in pieces directly before the entry it names. When that
// entry is deleted or renamed the name no longer belongs to anything, so its pieces go too:
// those in earlier sectors are marked deleted and written here, first; those in the entry's
// own sector are marked in where.buffer, which the caller writes with the entry. On failure
// (an earlier sector cannot be read or written) the sector layer's code and why; the entry's
// own sector has not been written then.
Failure DropLongName(Partition& part, uint16_t directory_cluster, EntryLocation& where);

// Puts the entry into the first free slot (0x00 or 0xE5) of the directory, growing a full
// subdirectory by one cluster. ROOT_DIR_NO_FREE_DIR_ENTRIES, UNABLE_TO_ALLOCATE_CLUSTER,
// ILLEGAL_RECURSION_ADDING_DIR_CLUSTER, FAT_LINKAGE_ERROR, UNABLE_TO_WRITE_DIRECTORY, a
// failure of WriteFatTables or a code of the sector layer.
Failure AddDirEntry(Partition& part, const DirEntry& entry, uint16_t directory_cluster);
// Links the first free cluster above the directory's last one to its end, writes the FAT
// copies and zero-fills the new cluster. FAT_LINKAGE_ERROR, UNABLE_TO_ALLOCATE_CLUSTER, a
// failure of WriteFatTables, or UNABLE_TO_WRITE_DIRECTORY when the zero-fill failed after the
// cluster was linked.
Failure ExtendDirectory(Partition& part, uint16_t directory_cluster);

// The date and time words of the current local time (fatfmt::StampOf: a clock outside
// 1980 to 2107 gives the field's nearest end).
void StampDateTime(uint16_t* date, uint16_t* time);
// "MM/DD/YYYY" and "HH:MM:SS".
std::string FormatEntryDate(uint16_t date);
std::string FormatEntryTime(uint16_t time);

// True for the recycle bin's entries ("RECYCLED   " or the first long-name piece of
// "Recyc..."). In verbose mode it says so and shows the entry's DIR line.
bool IsRecycledEntry(Console& console, const DirEntry& entry);

// The entry as DIR shows it: the name ("NAME.EXT", directories upper case with "\",
// files lower case, labels as stored), the six attribute letters "drhsva", and the whole
// line with the name coloured.
std::string DirEntryDisplayName(const DirEntry& entry);
// "NAME.EXT" as stored: trailing blanks dropped, "." and the extension only when it is not blank.
std::string DirEntryFileName(const DirEntry& entry);
std::string DirEntryAttributeLetters(const DirEntry& entry);
void PrintDirEntryLine(Console& console, const DirEntry& entry);

// Resolves a partition directory path ("SYS:" prefix optional, relative to the current
// directory unless it starts with "\") to its first cluster (ROOT_DIR_CLUSTER for the root)
// and, when canonical is given, its path in lower case. False when a component is not found
// (or its entry points outside the data area), the path names another drive, or the path (or
// its join with the current path) is longer than kMaxPathLength.
bool ResolveDirectoryPath(Partition& part, const std::string& path, uint16_t* cluster,
                          std::string* canonical = nullptr);
