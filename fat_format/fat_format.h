// The FAT on-disk format, in one place for every program that reads or writes it: the
// little-endian fields at byte offsets, the partition table of the disk's first sector, the
// boot sector's and a directory entry's fields by name, the date and time words, the 8.3
// name form and the long-name checksum. Fields are read and written through the helpers,
// never by casting a structure over a sector.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace fatfmt {

// ---- little-endian fields ----------------------------------------------------------
inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void Store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr unsigned kSectorBytes = 512;

// ---- the boot sector: its BIOS parameter block and the extended fields of FAT12/16 ------
enum BootField : unsigned {
  BS_JUMP = 0x00,                  // 3 bytes: 0xEB xx 0x90 or 0xE9 xx xx
  BS_OEM_NAME = 0x03,              // 8 bytes
  BPB_BYTES_PER_SECTOR = 0x0B,     // 16-bit
  BPB_SECTORS_PER_CLUSTER = 0x0D,  // 8-bit
  BPB_RESERVED_SECTORS = 0x0E,     // 16-bit
  BPB_NUM_FATS = 0x10,             // 8-bit
  BPB_ROOT_ENTRIES = 0x11,         // 16-bit
  BPB_TOTAL_SECTORS_16 = 0x13,     // 16-bit; 0 = the 32-bit field holds the total
  BPB_MEDIA = 0x15,                // 8-bit
  BPB_SECTORS_PER_FAT = 0x16,      // 16-bit
  BPB_SECTORS_PER_TRACK = 0x18,    // 16-bit
  BPB_NUM_HEADS = 0x1A,            // 16-bit
  BPB_HIDDEN_SECTORS = 0x1C,       // 32-bit
  BPB_TOTAL_SECTORS_32 = 0x20,     // 32-bit
  BS_DRIVE_NUMBER = 0x24,          // 8-bit
  BS_BOOT_SIGNATURE = 0x26,        // 8-bit: 0x29 when the three fields after it are there
  BS_VOLUME_ID = 0x27,             // 32-bit
  BS_VOLUME_LABEL = 0x2B,          // 11 bytes
  BS_FS_TYPE = 0x36,               // 8 bytes: "FAT16   "
  BS_SIGNATURE = 0x1FE,            // 16-bit: 0xAA55
};
constexpr uint16_t kBootSignature = 0xAA55;
constexpr uint8_t kExtendedBootSignature = 0x29;

// ---- the master boot record: boot code, disk signature, four partition entries ------------
constexpr unsigned kMbrCodeBytes = 440;
constexpr unsigned MBR_DISK_SIGNATURE = 440;   // 32-bit
constexpr unsigned MBR_PARTITION_TABLE = 446;  // the first of four entries
constexpr unsigned kPartitionEntryBytes = 16;
// The MBR ends in the boot sector's signature (BS_SIGNATURE, kBootSignature).
enum PartitionField : unsigned {
  PE_STATUS = 0,         // 8-bit: 0x80 active
  PE_FIRST_CHS = 1,      // 3 bytes: head, sector and cylinder bits, cylinder
  PE_TYPE = 4,           // 8-bit
  PE_LAST_CHS = 5,       // 3 bytes
  PE_FIRST_SECTOR = 8,   // 32-bit
  PE_SECTOR_COUNT = 12,  // 32-bit
};
constexpr uint8_t kActivePartition = 0x80;

// ---- directory entries ------------------------------------------------------------------
constexpr unsigned kEntryBytes = 32;
constexpr unsigned kEntriesPerSector = kSectorBytes / kEntryBytes;

enum EntryField : unsigned {
  DIR_NAME = 0,            // 8 bytes, upper case, blank-padded
  DIR_EXTENSION = 8,       // 3 bytes
  DIR_ATTRIBUTES = 11,     // 8-bit
  DIR_CREATION_TIME = 14,  // 16-bit time word
  DIR_CREATION_DATE = 16,  // 16-bit date word
  DIR_ACCESS_DATE = 18,    // 16-bit date word
  DIR_TIME = 22,           // 16-bit time word of the last change
  DIR_DATE = 24,           // 16-bit date word of the last change
  DIR_FIRST_CLUSTER = 26,  // 16-bit; 0 = no data
  DIR_SIZE = 28,           // 32-bit
};
constexpr unsigned kNameBytes = 11;  // name and extension

constexpr uint8_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t ATTR_HIDDEN = 0x02;
constexpr uint8_t ATTR_SYSTEM = 0x04;
constexpr uint8_t ATTR_VOLUME_LABEL = 0x08;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;
// A piece of a long name: these four bits together (of the six that count).
constexpr uint8_t ATTR_LONG_NAME = 0x0F;

// First name bytes with a meaning of their own.
constexpr uint8_t kEndOfDirectory = 0x00;  // this slot and every later one are unused
constexpr uint8_t kDeletedEntry = 0xE5;

// A long-name piece: its sequence byte first, and at byte 13 the checksum of the short name
// of the entry it belongs to.
constexpr unsigned LDIR_CHECKSUM = 13;
inline bool IsLongNamePiece(uint8_t attributes) { return (attributes & 0x3F) == ATTR_LONG_NAME; }
// The checksum every piece of a long name carries of the 11 name bytes it belongs to.
uint8_t LongNameChecksum(const uint8_t* name11);

// ---- date and time words ----------------------------------------------------------------
// Date: bits 15-9 year - 1980, 8-5 month, 4-0 day. Time: bits 15-11 hours, 10-5 minutes,
// 4-0 seconds / 2. The 7-bit year holds 1980 to 2107; a time before takes 01/01/1980
// 00:00:00, a time after 12/31/2107 23:59:58 (every writer of ours follows this rule).
struct DosStamp {
  uint16_t date = 0;
  uint16_t time = 0;
};
DosStamp StampOf(const std::tm& local);
// The fields of the words back (seconds in steps of 2, every field as stored: a damaged
// word may give a month 13 or an hour 31).
struct DosDate {
  unsigned year, month, day;
};
struct DosTime {
  unsigned hours, minutes, seconds;
};
inline DosDate DateOf(uint16_t date) {
  const unsigned word = date;
  return {(word >> 9) + 1980u, (word >> 5) & 0x0Fu, word & 0x1Fu};
}
inline DosTime TimeOf(uint16_t time) {
  const unsigned word = time;
  return {word >> 11, (word >> 5) & 0x3Fu, (word & 0x1Fu) * 2u};
}

// ---- 8.3 names ----------------------------------------------------------------------------
// The 11 bytes of an entry's name: 8 of name, 3 of extension, blank-padded.
using ShortNameBytes = std::array<char, kNameBytes>;
// Name and extension cut to 8 and 3 and padded with blanks (no case change, no checks).
ShortNameBytes PadShortName(const std::string& name, const std::string& extension);
// "NAME.EXT" of the 11 bytes: trailing blanks dropped, the dot and the extension only when
// the extension is not blank.
std::string DisplayName(const char* name11);
// Besides letters and digits, the bytes every FAT reader takes in a short name.
bool IsShortNameSpecial(char c);
// Bytes no FAT name may hold whatever else the writer allows: control bytes, DEL and
// " * / : < > ? \ |.
bool IsForbiddenInName(char c);

}  // namespace fatfmt
