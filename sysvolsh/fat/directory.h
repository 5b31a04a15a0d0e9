// Directory entries, the exact-name lookups, the wildcard listing, entry insertion with the
// growth of a full subdirectory, date and time words, and the recycle-bin test.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "disk/sector_io.h"
#include "fat/fat_table.h"
#include "fat/names_paths.h"

// Attribute bits of a directory entry.
constexpr uint8_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t ATTR_HIDDEN = 0x02;
constexpr uint8_t ATTR_SYSTEM = 0x04;
constexpr uint8_t ATTR_VOLUME_LABEL = 0x08;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;

// First name bytes with a meaning of their own.
constexpr uint8_t kEndOfDirectory = 0x00;
constexpr uint8_t kDeletedEntry = 0xE5;

constexpr unsigned kDirEntrySize = 32;
constexpr unsigned kEntriesPerSector = 16;

// The 32-byte FAT directory entry, fields by offset, little-endian.
struct DirEntry {
  static constexpr unsigned kName = 0, kExtension = 8, kAttributes = 11, kTime = 22, kDate = 24, kFirstCluster = 26,
                            kSize = 28;
  std::array<uint8_t, kDirEntrySize> bytes{};

  static DirEntry FromBytes(const uint8_t* entry);
  void CopyTo(uint8_t* entry) const;

  uint8_t first_byte() const { return bytes[kName]; }
  std::string name() const;       // the 8 name bytes, blanks kept
  std::string extension() const;  // the 3 extension bytes, blanks kept
  void SetShortName(const ShortName& short_name);
  uint8_t attributes() const { return bytes[kAttributes]; }
  void set_attributes(uint8_t value) { bytes[kAttributes] = value; }
  uint16_t time() const;
  void set_time(uint16_t value);
  uint16_t date() const;
  void set_date(uint16_t value);
  uint16_t first_cluster() const;
  void set_first_cluster(uint16_t value);
  uint32_t size() const;
  void set_size(uint32_t value);

  bool IsDirectory() const { return (attributes() & ATTR_DIRECTORY) != 0; }
  bool IsVolumeLabel() const { return (attributes() & ATTR_VOLUME_LABEL) != 0; }
};

// Where a lookup found its entry: inside pool buffer 4, valid until the next lookup.
// A caller may change the entry there and write `buffer` back to `sector`.
struct EntryLocation {
  uint8_t* entry = nullptr;
  uint8_t* buffer = nullptr;
  uint32_t sector = 0;
};

// The first file (neither directory nor volume label) of the directory whose name form
// (first 12 characters, upper case, split at the first dot) matches. Returns its first
// cluster (0 for an empty file) or 0xFFFF when there is none; fills the given outputs.
constexpr uint16_t kFileNotFound = 0xFFFF;
uint16_t FindFile(uint16_t directory_cluster, const std::string& name, DirEntry* entry = nullptr,
                  EntryLocation* where = nullptr);
// The first subdirectory whose short form (SplitShortName) matches. Returns its first
// cluster, or 0 when there is none ("." and ".." are ordinary entries here).
uint16_t FindSubdirectory(uint16_t directory_cluster, const std::string& name, DirEntry* entry = nullptr,
                          EntryLocation* where = nullptr);

// The first live entry whose 11 name bytes equal `form` (a ShortName::Joined()), whatever
// its attributes, read through pool buffer 4. 0 with *where filled; END_OF_DIRECTORY when
// there is none; FAT_LINKAGE_ERROR when the chain loops; the sector layer's code when a
// sector cannot be read (where->sector names it).
int LocateEntryByShortName(uint16_t directory_cluster, const std::string& form, EntryLocation* where);

// A directory's sectors read ahead, a run at a time, into what the run knows of the drive:
// the rest of the root area or of the current cluster. The walk is never stepped ahead, so a
// chain's end, loop or bad link is met exactly where a sector-by-sector reader meets it. A
// sector that the run did not carry is read on its own, with its log line, when it is asked for.
class DirectoryReadAhead {
 public:
  // The sector just returned by the walk: 0 with *bytes in what the run knows of the drive
  // (valid until the next transfer), or in `buffer` when it was read on its own; else the
  // sector layer's code.
  int Read(const SectorWalk& walk, uint32_t sector, uint8_t* buffer, const uint8_t** bytes);

 private:
  uint32_t run_ = 8;  // doubled before each read ahead: 16 sectors first
};

// One wildcard listing, from FindFirstEntry to FindCloseEntry. Each step leaves its sector in
// pool buffer 9, as it stands on the drive, so the directory may change while it is open.
struct DirSearch {
  bool done = false;
  uint16_t cluster = ROOT_DIR_CLUSTER;
  uint32_t sector = 0;
  unsigned position = 0;  // next entry of the sector to examine, 0..15
  std::unique_ptr<SectorWalk> walk;
  std::string name_pattern;       // 8 characters, "?" matches any byte
  std::string extension_pattern;  // 3 characters
  std::string path;               // the listed directory, canonical (lower case)
  DirectoryReadAhead ahead;
};
// Starts a listing of a directory ("" = the current one; a path that resolves as a whole
// lists that directory) or of a name pattern in a directory, with the first match in
// *entry. Null with *code = DIR_PATH_NOT_FOUND, END_OF_DIRECTORY, or FAT_LINKAGE_ERROR when
// the directory's chain loops.
std::unique_ptr<DirSearch> FindFirstEntry(const std::string& pattern, DirEntry* entry, int* code);
// 0 with the next match in *entry; 1 with *code END_OF_DIRECTORY when none is left
// (FAT_LINKAGE_ERROR when the listing stopped at a looping chain).
int FindNextEntry(DirSearch& search, DirEntry* entry, int* code);
void FindCloseEntry(std::unique_ptr<DirSearch>& search);
// The two fields of a listing pattern ("*.TMP" gives "????????" and "TMP").
void ExpandNamePattern(const std::string& pattern, std::string* name, std::string* extension);

// A piece of a long name (attribute bits 0x0F); its other bytes belong to the name.
bool IsLongNamePiece(const DirEntry& entry);
// Other systems keep a long name in pieces directly before the entry it names. When that
// entry is deleted or renamed the name no longer belongs to anything, so its pieces go
// too: those in earlier sectors are marked deleted and written here, first; those in the
// entry's own sector are marked in where.buffer, which the caller writes with the entry.
// 0, or the sector layer's code (message says why) when an earlier sector cannot be read
// or written; the entry's own sector has not been written then.
int DropLongName(uint16_t directory_cluster, const EntryLocation& where, std::string& message);

// Puts the entry into the first free slot (0x00 or 0xE5) of the directory, growing a full
// subdirectory by one cluster. 0, ROOT_DIR_NO_FREE_DIR_ENTRIES, UNABLE_TO_ALLOCATE_CLUSTER,
// ILLEGAL_RECURSION_ADDING_DIR_CLUSTER, FAT_LINKAGE_ERROR, UNABLE_TO_WRITE_DIRECTORY, a
// code of WriteFatTables or of the sector layer; message says why.
int AddDirEntry(const DirEntry& entry, uint16_t directory_cluster, std::string& message);
// Links the first free cluster above the directory's last one to its end, writes the FAT
// copies and zero-fills the new cluster. 0, FAT_LINKAGE_ERROR, UNABLE_TO_ALLOCATE_CLUSTER,
// a code of WriteFatTables, or UNABLE_TO_WRITE_DIRECTORY when the zero-fill failed after the
// cluster was linked.
int ExtendDirectory(uint16_t directory_cluster, std::string& message);

// Date and time words: year-1980 << 9 | month << 5 | day; hours << 11 | minutes << 5 |
// seconds / 2.
uint16_t DateWord(const std::tm& when);
uint16_t TimeWord(const std::tm& when);
// Both words from the current local time.
void StampDateTime(uint16_t* date, uint16_t* time);
// "MM/DD/YYYY" and "HH:MM:SS".
std::string FormatEntryDate(uint16_t date);
std::string FormatEntryTime(uint16_t time);

// True for the recycle bin's entries ("RECYCLED   " or the first long-name piece of
// "Recyc..."). In verbose mode it says so and shows the entry's DIR line.
bool IsRecycledEntry(const DirEntry& entry);

// The entry as DIR shows it: the name ("NAME.EXT", directories upper case with "\",
// files lower case, labels as stored), the six attribute letters "drhsva", and the whole
// line with the name coloured.
std::string DirEntryDisplayName(const DirEntry& entry);
// "NAME.EXT" as stored: trailing blanks dropped, "." and the extension only when it is not blank.
std::string DirEntryFileName(const DirEntry& entry);
std::string DirEntryAttributeLetters(const DirEntry& entry);
void PrintDirEntryLine(const DirEntry& entry);
