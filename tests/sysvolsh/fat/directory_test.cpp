#include "fat/directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fat/partition.h"
#include "disk/sector_io.h"
#include "engine_fixture.h"
#include "fat/fat_table.h"
#include "fat/file_transfer.h"
#include "base/error_codes.h"
#include "support/fault_device.h"

namespace {

using fixture::Code;
using fixture::EngineTest;
using fixture::Fat16Volume;
using fixture::FileAt;
using fixture::kNone;
using fixture::MarkDeleted;
using fixture::Pattern;
using fixture::SubdirectoryAt;

// "NAME.EXT" from the 11 name bytes, blanks dropped.
std::string Shown(const DirEntry& e) {
  // Strips blanks from the end of a field only, so a blank inside a name would still show up in a
  // failed comparison.
  auto trim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  std::string ext = trim(e.extension());
  // The dot depends on a non-blank extension, so "README" and the entries "." and ".." come out
  // without an extra one.
  return trim(e.name()) + (ext.empty() ? "" : "." + ext);
}

// Every entry a listing returns, in order, and the code it ended with.
std::vector<std::string> List(Partition& part, const std::string& pattern, int* code, std::string* path = nullptr) {
  DirEntry e;
  std::unique_ptr<DirSearch> search;
  Failure step = FindFirstEntry(part, pattern, &search, &e);
  std::vector<std::string> names;
  if (step) {
    *code = step.code;
    EXPECT_EQ(search, nullptr);
    return names;
  }
  if (path) *path = search->path;
  do names.push_back(Shown(e));
  while (!(step = FindNextEntry(*search, &e)));
  *code = step.code;
  FindCloseEntry(search);
  EXPECT_EQ(search, nullptr);
  return names;
}

// The defaults describe an empty file: cluster 0 and size 0 claim no chain, so adding such an
// entry leaves the volume consistent for fsck. The fixed words decode to 10/04/2006 and 14:30:46.
DirEntry NewEntry(const std::string& name, uint16_t cluster = 0, uint32_t size = 0) {
  DirEntry e;
  e.SetShortName(SplitShortName(name));
  e.set_attributes(ATTR_ARCHIVE);
  e.set_date(0x3544);
  e.set_time(0x73D7);
  e.set_first_cluster(cluster);
  e.set_size(size);
  return e;
}

// ---- the entry and its words ----------------------------------------------------------

TEST(DirEntryFields, AccessorsUseTheOnDiskOffsets) {
  DirEntry e;
  e.SetShortName(SplitShortName("readme.txt"));
  e.set_attributes(0x21);
  e.set_time(0x73D7);
  e.set_date(0x3544);
  e.set_first_cluster(0xBEEF);
  e.set_size(0x01020304);
  // Name in bytes 0 to 7, extension in 8 to 10, attributes at 11, time at 22, date at 24, first
  // cluster at 26 and size at 28. Words are stored low byte first, so 0xBEEF appears as EF BE.
  const std::array<uint8_t, 32> expected = {'R', 'E', 'A', 'D', 'M', 'E', ' ', ' ', 'T', 'X', 'T', 0x21, 0, 0, 0, 0,
                                            0,   0,   0,   0,   0,   0,   0xD7, 0x73, 0x44, 0x35, 0xEF, 0xBE, 4, 3, 2, 1};
  EXPECT_EQ(e.bytes, expected);
  DirEntry back = DirEntry::FromBytes(expected.data());
  EXPECT_EQ(back.name(), "README  ");
  EXPECT_EQ(back.extension(), "TXT");
  EXPECT_EQ(back.first_cluster(), 0xBEEF);
  EXPECT_EQ(back.size(), 0x01020304u);
  EXPECT_EQ(back.time(), 0x73D7);
  EXPECT_EQ(back.date(), 0x3544);
}

TEST(DirEntryFields, DateAndTimeWords) {
  struct Case {
    int year, month, day, hour, minute, second;
    uint16_t date, time;
    const char* date_text;
    const char* time_text;
  } cases[] = {
      {2006, 10, 4, 14, 30, 46, 0x3544, 0x73D7, "10/04/2006", "14:30:46"},
      {1980, 1, 1, 0, 0, 0, 0x0021, 0x0000, "01/01/1980", "00:00:00"},
      {2107, 12, 31, 23, 59, 59, 0xFF9F, 0xBF7D, "12/31/2107", "23:59:58"},  // seconds in steps of 2
      {2026, 2, 28, 10, 15, 42, static_cast<uint16_t>((46 << 9) | (2 << 5) | 28),
       static_cast<uint16_t>((10 << 11) | (15 << 5) | 21), "02/28/2026", "10:15:42"},
  };
  for (const Case& c : cases) {
    std::tm when{};
    when.tm_year = c.year - 1900;
    when.tm_mon = c.month - 1;
    when.tm_mday = c.day;
    when.tm_hour = c.hour;
    when.tm_min = c.minute;
    when.tm_sec = c.second;
    EXPECT_EQ(fatfmt::StampOf(when).date, c.date) << c.date_text;
    EXPECT_EQ(fatfmt::StampOf(when).time, c.time) << c.time_text;
    EXPECT_EQ(FormatEntryDate(c.date), c.date_text);
    EXPECT_EQ(FormatEntryTime(c.time), c.time_text);
  }
  // Every word, as the printf formats show it.
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    char date[16], time[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", (word >> 5) & 0x0F, word & 0x1F, (word >> 9) + 1980);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", word >> 11, (word >> 5) & 0x3F, (word & 0x1F) * 2);
    ASSERT_EQ(FormatEntryDate(static_cast<uint16_t>(word)), date);
    ASSERT_EQ(FormatEntryTime(static_cast<uint16_t>(word)), time);
  }
  // A clock outside the 7-bit year's range gives the field's nearest end, never a wrapped year.
  const struct {
    int year;
    uint16_t date, time;
  } outside[] = {{1975, 0x0021, 0x0000}, {1979, 0x0021, 0x0000}, {2108, 0xFF9F, 0xBF7D}, {2200, 0xFF9F, 0xBF7D}};
  for (const auto& o : outside) {
    std::tm when{};
    when.tm_year = o.year - 1900;
    when.tm_mon = 5;
    when.tm_mday = 15;
    when.tm_hour = 12;
    EXPECT_EQ(fatfmt::StampOf(when).date, o.date) << o.year;
    EXPECT_EQ(fatfmt::StampOf(when).time, o.time) << o.year;
  }
}

TEST(DirEntryFields, RecycleBinEntries) {
  struct Case {
    std::array<uint8_t, 11> name;
    bool recycled;
  } cases[] = {
      {{'R', 'E', 'C', 'Y', 'C', 'L', 'E', 'D', ' ', ' ', ' '}, true},
      {{0x41, 'R', 0, 'e', 0, 'c', 0, 'y', 0, 'c', 0}, true},
      {{'R', 'E', 'C', 'Y', 'C', 'L', 'E', 'R', ' ', ' ', ' '}, false},
      {{'R', 'E', 'C', 'Y', 'C', 'L', 'E', 'D', 'X', ' ', ' '}, false},
      {{0x42, 'R', 0, 'e', 0, 'c', 0, 'y', 0, 'c', 0}, false},
  };
  Console console;
  console.SetLogPath("NUL");
  for (const Case& c : cases) {
    DirEntry e;
    std::copy(c.name.begin(), c.name.end(), e.bytes.begin());
    EXPECT_EQ(IsRecycledEntry(console, e), c.recycled) << Shown(e);
  }
}

TEST(DirEntryFields, DirLinesAndTheVerboseRecycleNotice) {
  Console console;
  console.SetLogPath("NUL");
  DirEntry file = NewEntry("readme.txt", 5, 1234567);
  file.set_attributes(ATTR_READ_ONLY | ATTR_ARCHIVE);
  DirEntry dir = NewEntry("diags", 9);
  dir.set_attributes(ATTR_DIRECTORY);
  DirEntry label = NewEntry("Fixture");
  std::copy_n("FiXTURE    ", 11, label.bytes.begin());
  label.set_attributes(ATTR_VOLUME_LABEL);
  DirEntry bin = NewEntry("recycled", 7);
  bin.set_attributes(ATTR_DIRECTORY | ATTR_HIDDEN | ATTR_SYSTEM);
  DirEntry huge = NewEntry("big.bin", 3, 4294967295u);  // a size wider than its column
  huge.set_attributes(ATTR_ARCHIVE);

  struct Case {
    const DirEntry* entry;
    const char* line;
  } cases[] = {
      {&file, ".r...a  10/04/2006 14:30:46   1,234,567  readme.txt    \n"},
      {&dir, "d.....  10/04/2006 14:30:46              DIAGS\\        \n"},
      {&label, "....v.                 FiXTURE       \n"},
      {&huge, ".....a  10/04/2006 14:30:46 4294,967,295  big.bin       \n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    PrintDirEntryLine(console, *c.entry);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }

  console.SetVerboseMode(true);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(IsRecycledEntry(console, bin));
  EXPECT_FALSE(IsRecycledEntry(console, file));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nSpecial Recycled Bin File Encountered\nd.hs..  10/04/2006 14:30:46              RECYCLED\\     \n");
}

TEST(DirEntryFields, ControlBytesNeverReachTheTerminal) {
  DirEntry e;
  // The bytes hold an escape sequence that would clear a terminal, and a bell. Each control byte
  // turns into "?", while the printable rest of the sequence stays as harmless lower-case text.
  std::copy_n("A\x1B[2JB  TX\x07", 11, e.bytes.begin());
  EXPECT_EQ(DirEntryDisplayName(e), "a?[2jb.tx?");
}

// ---- listing patterns -------------------------------------------------------------------

TEST(ListingPatterns, ExpandIntoNameAndExtensionFields) {
  struct Case {
    const char* pattern;
    const char* name;
    const char* extension;
  } cases[] = {
      {"*.*", "????????", "???"},        {"*.TMP", "????????", "TMP"},     {"TMP.*", "TMP     ", "???"},
      {"???.*", "???     ", "???"},      {"???.TMP", "???     ", "TMP"},   {"??XYZ*.*", "??XYZ???", "???"},
      {"*XYZ*.*", "????????", "???"},    {"README", "README  ", "   "},     {"readme.t*", "README  ", "T??"},
      {"ABCDEFGHI*.X", "ABCDEFGH", "X  "},  // cut to the width before the star counts
  };
  for (const Case& c : cases) {
    std::string name, extension;
    ExpandNamePattern(c.pattern, &name, &extension);
    EXPECT_EQ(name, c.name) << c.pattern;
    EXPECT_EQ(extension, c.extension) << c.pattern;
  }
}

class ListingTest : public EngineTest {
 protected:
  // The order of the AddFile calls fixes the slots, and the expected lists depend on it. The label
  // takes slot 0, the twelve files slots 1 to 12 and SUBD slot 13, all within the first root
  // sector.
  void SetUp() override {
    EngineTest::SetUp();
    Fat16Volume v;  // the label FIXTURE comes first
    for (const char* name : {"TMP.TXT", "TMP", "A.TMP", "AB.TMP", "ABC.TMP", "ABCD.TMP", "ABXYZ.DAT", "QQXYZQQ.BIN",
                             "XYZ.TXT", "README", "README.TXT", "DEL.TMP"})
      v.AddFile(std::string("\\") + name, name);
    v.AddDirectory("\\SUBD");
    v.AddFile("\\SUBD\\IN.TXT", "in");
    v.AddFile("\\SUBD\\IN.DAT", "in");
    // Has to come before Mount, since it edits the builder's bytes. DEL.TMP keeps its slot but
    // must not show up in any listing, which is why all_ leaves it out.
    MarkDeleted(v, "\\", "DEL.TMP");
    Mount(v);
  }
  // In slot order, not sorted: listings return entries as they lie in the directory.
  const std::vector<std::string> all_ = {"FIXTURE", "TMP.TXT", "TMP",     "A.TMP",      "AB.TMP",
                                         "ABC.TMP", "ABCD.TMP", "ABXYZ.DAT", "QQXYZQQ.BIN", "XYZ.TXT",
                                         "README",  "README.TXT", "SUBD"};
};

TEST_F(ListingTest, EveryRowOfThePatternTable) {
  struct Case {
    const char* pattern;
    std::vector<std::string> expected;
  } cases[] = {
      {"*.*", all_},
      {"*.TMP", {"A.TMP", "AB.TMP", "ABC.TMP", "ABCD.TMP"}},
      {"TMP.*", {"TMP.TXT", "TMP"}},
      {"???.*", {"TMP.TXT", "TMP", "A.TMP", "AB.TMP", "ABC.TMP", "XYZ.TXT"}},
      {"???.TMP", {"A.TMP", "AB.TMP", "ABC.TMP"}},
      {"??XYZ*.*", {"ABXYZ.DAT", "QQXYZQQ.BIN"}},
      {"*XYZ*.*", all_},
      {"README", {"README"}},
      {"readme.txt", {"README.TXT"}},
      {"", all_},
      {"SYS:\\*.T?P", {"A.TMP", "AB.TMP", "ABC.TMP", "ABCD.TMP"}},
  };
  for (const Case& c : cases) {
    int code = 0;
    EXPECT_EQ(List(part(), c.pattern, &code), c.expected) << c.pattern;
    EXPECT_EQ(code, END_OF_DIRECTORY) << c.pattern;
  }
}

TEST_F(ListingTest, DirectoriesAndTheirPatterns) {
  int code = 0;
  std::string path;
  EXPECT_EQ(List(part(), "\\SUBD", &code, &path), (std::vector<std::string>{".", "..", "IN.TXT", "IN.DAT"}));
  EXPECT_EQ(path, "\\subd");
  EXPECT_EQ(List(part(), "sys:\\subd\\*.TXT", &code, &path), (std::vector<std::string>{"IN.TXT"}));
  EXPECT_EQ(path, "\\subd");
  part().current.path = "\\subd";
  part().current.cluster = static_cast<uint16_t>(SubdirectoryAt(part(), ROOT_DIR_CLUSTER, "SUBD"));
  EXPECT_EQ(List(part(), "*.DAT", &code, &path), (std::vector<std::string>{"IN.DAT"}));
  EXPECT_EQ(path, "\\subd");
  EXPECT_EQ(List(part(), "..", &code, &path), all_);
  EXPECT_EQ(path, "\\");
}

TEST_F(ListingTest, ListingsThatCannotStart) {
  int code = 0;
  EXPECT_TRUE(List(part(), "\\NOSUCH\\*.*", &code).empty());
  EXPECT_EQ(code, DIR_PATH_NOT_FOUND);
  EXPECT_TRUE(List(part(), "*.NON", &code).empty());
  EXPECT_EQ(code, END_OF_DIRECTORY);
  EXPECT_TRUE(List(part(), "DEL.TMP", &code).empty());  // deleted entries never appear
  EXPECT_EQ(code, END_OF_DIRECTORY);
}

TEST_F(ListingTest, EntriesDeletedWhileTheListingIsOpenAreHandledOnce) {
  DirEntry e;
  int code = 0;
  std::unique_ptr<DirSearch> search;
  ASSERT_FALSE(FindFirstEntry(part(), "*.TMP", &search, &e));
  std::vector<std::string> deleted;
  do {
    std::string message;
    ASSERT_EQ(Code(DeleteFAT16File(part(), search->path + Shown(e)), &message), 0) << message;
    deleted.push_back(Shown(e));
  } while (!FindNextEntry(*search, &e));
  FindCloseEntry(search);
  EXPECT_EQ(deleted, (std::vector<std::string>{"A.TMP", "AB.TMP", "ABC.TMP", "ABCD.TMP"}));
  EXPECT_TRUE(List(part(), "*.TMP", &code).empty());
  ExpectFsckClean();
}

TEST_F(EngineTest, EmptyRootCannotStartAListing) {
  fixture::Fat16Geometry g;
  g.label = "";
  Mount(Fat16Volume(g));
  int code = 0;
  EXPECT_TRUE(List(part(), "", &code).empty());
  EXPECT_EQ(code, END_OF_DIRECTORY);
}

// ---- exact-name lookups ----------------------------------------------------------------

TEST_F(EngineTest, FindFileAndFindSubdirectory) {
  Fat16Volume v;
  uint16_t readme = v.AddFile("\\README.TXT", Pattern(100, 1));
  uint16_t xy = v.AddFile("\\X.Y", "xy");
  uint16_t dir = v.AddDirectory("\\X.DAT");
  uint16_t hidden = v.AddFile("\\HIDDEN.SYS", "h", ATTR_HIDDEN | ATTR_SYSTEM | ATTR_READ_ONLY);
  v.AddFile("\\EMPTY.TXT", "");
  v.AddFile("\\GONE.TXT", "g");
  MarkDeleted(v, "\\", "GONE.TXT");
  Mount(v);

  struct Case {
    const char* name;
    int file;
    int subdirectory;
  } cases[] = {
      {"readme.txt", readme, 0},
      {"README.TXT", readme, 0},
      {"x.y", xy, 0},
      {"x.y.z", kNone, 0},  // the extension is "Y.Z"
      {"X.DAT", kNone, dir},
      {"x.dat", kNone, dir},
      {"HIDDEN.SYS", hidden, 0},
      {"EMPTY.TXT", 0, 0},
      {"FIXTURE", kNone, 0},  // the volume label is neither
      {"GONE.TXT", kNone, 0},
      {"README.TXTEXTRA", readme, 0},  // only the first 12 characters count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileAt(part(), ROOT_DIR_CLUSTER, c.name), c.file) << c.name;
    EXPECT_EQ(SubdirectoryAt(part(), ROOT_DIR_CLUSTER, c.name), c.subdirectory) << c.name;
  }
  // "." and ".." are ordinary entries of a subdirectory.
  EXPECT_EQ(SubdirectoryAt(part(), dir, "."), 0);    // blank short form
  EXPECT_EQ(SubdirectoryAt(part(), dir, ".."), dir);  // the "." entry
}

TEST_F(EngineTest, LookupOutputsPointAtTheEntryInItsSector) {
  Fat16Volume v;
  for (int i = 0; i < 20; ++i) v.AddFile("\\F" + std::to_string(i) + ".TXT", "x");
  Mount(v);
  // F17 is slot 18 (after the label): the second sector, slot 2.
  std::optional<FoundEntry> found = FindFile(part(), ROOT_DIR_CLUSTER, "F17.TXT");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->where.sector, volume().RootDirSector + 1);
  EXPECT_EQ(found->where.slot, 2u);
  const std::vector<uint8_t> disk = fixture::ReadBytes(image());
  EXPECT_TRUE(std::equal(found->where.buffer.bytes.begin(), found->where.buffer.bytes.end(),
                         disk.begin() + found->where.sector * 512));
  EXPECT_EQ(DirEntry::FromBytes(found->where.entry()).bytes, found->entry.bytes);
  EXPECT_EQ(Shown(found->entry), "F17.TXT");
}

TEST_F(EngineTest, AZeroFirstByteHidesEveryLaterEntry) {
  Fat16Volume v;
  for (int i = 0; i < 20; ++i) v.AddFile("\\F" + std::to_string(i) + ".TXT", "x");
  v.SetRawEntry("\\", 3, {});  // slot 3 of the first sector
  Mount(v);
  EXPECT_NE(FileAt(part(), ROOT_DIR_CLUSTER, "F1.TXT"), kNone);
  EXPECT_EQ(FileAt(part(), ROOT_DIR_CLUSTER, "F3.TXT"), kNone);
  EXPECT_EQ(FileAt(part(), ROOT_DIR_CLUSTER, "F18.TXT"), kNone);
  int code = 0;
  EXPECT_EQ(List(part(), "*.*", &code), (std::vector<std::string>{"FIXTURE", "F0.TXT", "F1.TXT"}));
  std::string message;
  ASSERT_EQ(Code(AddDirEntry(part(), NewEntry("NEW.TXT"), ROOT_DIR_CLUSTER), &message), 0) << message;
  EXPECT_EQ(OnDisk().FindEntry("\\", "NEW.TXT"), 3u);
}

TEST_F(EngineTest, UnreadableSectorsAreSkippedByLookupsAndListings) {
  Fat16Volume v;
  for (int i = 0; i < 20; ++i) v.AddFile("\\F" + std::to_string(i) + ".TXT", "x");
  Mount(v);
  fixture::FaultDevice* device = this->device();
  device->fail_reads = {volume().RootDirSector};
  EXPECT_EQ(FileAt(part(), ROOT_DIR_CLUSTER, "F3.TXT"), kNone);
  EXPECT_NE(FileAt(part(), ROOT_DIR_CLUSTER, "F17.TXT"), kNone);
  int code = 0;
  EXPECT_EQ(List(part(), "*.*", &code), (std::vector<std::string>{"F15.TXT", "F16.TXT", "F17.TXT", "F18.TXT", "F19.TXT"}));

  // Adding an entry does not pass over it: it stops and writes nothing.
  std::string message;
  EXPECT_EQ(Code(AddDirEntry(part(), NewEntry("NEW.TXT"), ROOT_DIR_CLUSTER), &message), DISK_ERROR_READING_SECTOR);
  EXPECT_EQ(message, "Unable To Read/Load Hard Drive Sector: " + std::to_string(volume().RootDirSector));
  EXPECT_EQ(device->written.size(), 0u);
}

// Directory sectors are read ahead in runs; a sector inside a run that cannot be read must
// still cost each lookup and listing exactly one log line, as a sector-by-sector read does.
TEST_F(EngineTest, AnUnreadableSectorInsideARunIsLoggedOncePerReader) {
  Fat16Volume v;
  for (int i = 0; i < 40; ++i) v.AddFile("\\F" + std::to_string(i) + ".TXT", "x");  // 3 sectors with the label
  Mount(v);
  fixture::FaultDevice* device = this->device();
  const uint32_t bad = volume().RootDirSector + 1;  // slots 16..31: F15 to F30
  device->fail_reads = {bad};
  console().SetLogPath(local("dir.log"));
  EXPECT_EQ(FileAt(part(), ROOT_DIR_CLUSTER, "F20.TXT"), kNone);
  EXPECT_NE(FileAt(part(), ROOT_DIR_CLUSTER, "F35.TXT"), kNone);
  int code = 0;
  EXPECT_EQ(List(part(), "F3?.TXT", &code), (std::vector<std::string>{"F3.TXT", "F31.TXT", "F32.TXT", "F33.TXT", "F34.TXT", "F35.TXT",
                                                               "F36.TXT", "F37.TXT", "F38.TXT", "F39.TXT"}));
  std::string message;
  EXPECT_EQ(Code(AddDirEntry(part(), NewEntry("NEW.TXT"), ROOT_DIR_CLUSTER), &message), DISK_ERROR_READING_SECTOR);
  console().SetLogPath("NUL");
  // Two lookups, the listing's test of its pattern as a directory, the listing, the add.
  const std::string line = "[ReadHardDriveSector] Unable To Read Sector: " + std::to_string(bad) + ". Error: 5/739\n";
  EXPECT_EQ(fixture::ReadFile(local("dir.log")), line + line + line + line + line);
  EXPECT_TRUE(device->written.empty());
}

// A listing holds the sectors it read ahead only until something is written: a change made
// while it is open is seen, as when every step reads its sector again.
TEST_F(ListingTest, AListingSeesWhatIsWrittenWhileItIsOpen) {
  DirEntry e;
  std::unique_ptr<DirSearch> search;
  ASSERT_FALSE(FindFirstEntry(part(), "*.*", &search, &e));
  std::string message;
  ASSERT_TRUE((Code(RenameDirEntry(part(), ROOT_DIR_CLUSTER, "README.TXT", "RENAMED.TXT"), &message) == 0)) << message;
  std::vector<std::string> names;
  while (!FindNextEntry(*search, &e)) names.push_back(Shown(e));
  FindCloseEntry(search);
  EXPECT_EQ(names, (std::vector<std::string>{"TMP.TXT", "TMP", "A.TMP", "AB.TMP", "ABC.TMP", "ABCD.TMP", "ABXYZ.DAT",
                                              "QQXYZQQ.BIN", "XYZ.TXT", "README", "RENAMED.TXT", "SUBD"}));
}

// ---- adding entries ---------------------------------------------------------------------

TEST_F(EngineTest, FullRootDirectory) {
  Fat16Volume v;  // 512 root entries, the label in the first
  for (int i = 0; i < 511; ++i) v.AddFile("\\F" + std::to_string(i) + ".TXT", "");
  Mount(v);
  const std::vector<uint8_t> before = fixture::ReadBytes(image());
  std::string message;
  EXPECT_EQ(Code(AddDirEntry(part(), NewEntry("NEW.TXT"), ROOT_DIR_CLUSTER), &message), ROOT_DIR_NO_FREE_DIR_ENTRIES);
  EXPECT_EQ(message, "Root Directory Is Full");
  EXPECT_EQ(fixture::ReadBytes(image()), before);

  // A deleted slot is free again.
  std::string delete_message;
  ASSERT_EQ(Code(DeleteFAT16File(part(), "\\F300.TXT"), &delete_message), 0) << delete_message;
  ASSERT_EQ(Code(AddDirEntry(part(), NewEntry("NEW.TXT"), ROOT_DIR_CLUSTER), &message), 0) << message;
  EXPECT_EQ(OnDisk().FindEntry("\\", "NEW.TXT"), 301u);
  ExpectFsckClean();
}

// A one-cluster subdirectory at cluster 40, full, with cluster 41 taken and every cluster
// below 40 free.
class GrowthTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    const uint32_t bpc = volume_.BytesPerCluster();
    // Thirty-eight clusters starting at cluster 2 reach up to 39, which pushes the directory to
    // cluster 40.
    volume_.AddFile("\\FILL.BIN", Pattern(38 * bpc, 1));
    sub_ = volume_.AddDirectory("\\SUB");
    ASSERT_EQ(sub_, 40);
    // With "." and ".." this makes 64 entries of 32 bytes, or 2048 bytes: exactly one cluster. One
    // more entry forces the directory to grow.
    for (int i = 0; i < 62; ++i) volume_.AddFile("\\SUB\\E" + std::to_string(i) + ".TXT", "");
    ASSERT_EQ(volume_.FatEntry(40), 0xFFFF);
    ASSERT_EQ(volume_.AddFile("\\F41.BIN", "x"), 41);
    // Frees clusters 2 to 39 again only after 40 and 41 are placed; done earlier, the builder
    // could have used them for the directory or F41.BIN.
    MarkDeleted(volume_, "\\", "FILL.BIN");
    // Stale bytes where the directory will grow.
    std::fill_n(volume_.bytes().begin() + static_cast<std::ptrdiff_t>(volume_.ClusterOffset(42)), bpc, 0xAA);
  }
  // Absolute sector of a cluster on the disk. Data clusters are numbered from 2, so with four
  // sectors each, cluster 42 starts 160 sectors after the first data sector.
  uint32_t ClusterSector(uint32_t c) const {
    return fixture::kFirstSector + volume_.FirstDataSector() + (c - 2) * volume_.geometry().sectorsPerCluster;
  }
  Fat16Volume volume_;
  uint16_t sub_ = 0;
};

TEST_F(GrowthTest, AFullSubdirectoryGrowsByTheFirstFreeClusterAboveItsLast) {
  Mount(volume_);
  std::string message;
  ASSERT_EQ(Code(AddDirEntry(part(), NewEntry("NEW.TXT"), sub_), &message), 0) << message;
  EXPECT_EQ(part().fat.FatLink(40), 42);
  EXPECT_EQ(part().fat.FatLink(42), 0xFFFF);
  Fat16Volume disk = OnDisk();
  EXPECT_EQ(disk.FatEntry(40), 42);
  EXPECT_EQ(disk.FatEntry(42, 1), 0xFFFF);
  const size_t at = disk.ClusterOffset(42);
  EXPECT_EQ(std::string(disk.bytes().begin() + at, disk.bytes().begin() + at + 11), "NEW     TXT");
  EXPECT_TRUE(std::all_of(disk.bytes().begin() + at + 32, disk.bytes().begin() + at + disk.BytesPerCluster(),
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(disk.FindEntry("\\SUB", "NEW.TXT"), 64u);
  ExpectFsckClean();
  fixture::ToolResult mdir = fixture::Mdir(image(), fixture::kFirstSector, "\\SUB");
  EXPECT_NE(mdir.output.find("NEW      TXT"), std::string::npos) << mdir.output;
}

TEST_F(GrowthTest, FreeClustersBelowTheDirectoryAreNotCandidates) {
  for (uint32_t c = 42; c < volume_.ClusterLimit(); ++c) volume_.SetFatEntry(c, 0xFFFF);
  Mount(volume_);
  const std::vector<uint8_t> before = fixture::ReadBytes(image());
  const std::vector<uint16_t> fat = part().fat.FAT1();
  std::string message;
  EXPECT_EQ(Code(AddDirEntry(part(), NewEntry("NEW.TXT"), sub_), &message), UNABLE_TO_ALLOCATE_CLUSTER);
  EXPECT_EQ(message, "Unable To Allocate A New Directory Cluster");
  EXPECT_EQ(part().fat.FAT1(), fat);
  EXPECT_EQ(fixture::ReadBytes(image()), before);
}

TEST_F(GrowthTest, FailedZeroFillSaysTheClusterWasLinked) {
  Mount(volume_);
  fixture::FaultDevice* device = this->device();
  const uint32_t first = ClusterSector(42);
  device->fail_write_if = [first](uint32_t s) { return s == first + 2; };
  std::string message;
  EXPECT_EQ(Code(AddDirEntry(part(), NewEntry("NEW.TXT"), sub_), &message), UNABLE_TO_WRITE_DIRECTORY);
  EXPECT_EQ(message, "Unable To Clear New Directory Cluster 42 (Already Linked To The Directory), Error: 740");
  EXPECT_EQ(OnDisk().FatEntry(40), 42);
  EXPECT_FALSE(OnDisk().FindEntry("\\SUB", "NEW.TXT"));
}

TEST_F(GrowthTest, ASecondGrowthIsARecursionError) {
  Mount(volume_);
  fixture::FaultDevice* device = this->device();
  const uint32_t first = ClusterSector(42);
  const uint32_t spc = volume_.geometry().sectorsPerCluster;
  // The drive claims the zero-fill happened; the stale bytes stay.
  device->drop_write_if = [first, spc](uint32_t s) { return s >= first && s < first + spc; };
  std::string message;
  EXPECT_EQ(Code(AddDirEntry(part(), NewEntry("NEW.TXT"), sub_), &message), ILLEGAL_RECURSION_ADDING_DIR_CLUSTER);
  EXPECT_EQ(message, "Recursion Error, Unable To Allocate DIR Cluster");
  EXPECT_EQ(part().fat.FatLink(42), 0xFFFF);  // grown once, not twice
}

TEST_F(EngineTest, FailedEntryWriteIsReported) {
  Mount(Fat16Volume());
  fixture::FaultDevice* device = this->device();
  device->fail_writes = {volume().RootDirSector};
  std::string message;
  EXPECT_EQ(Code(AddDirEntry(part(), NewEntry("NEW.TXT"), ROOT_DIR_CLUSTER), &message), UNABLE_TO_WRITE_DIRECTORY);
  EXPECT_EQ(message, "Unable To Write Changed Sector Back To The Drive, Error: 740");
  ExpectFsckClean();
}

// ---- damaged volumes ----------------------------------------------------------------------

// \SUB spans two full clusters whose chain leads back to its first.
class LoopTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Fat16Volume v;
    sub_ = v.AddDirectory("\\SUB");
    // Together with "." and ".." these fill both 64-entry clusters. No slot is left with a zero
    // first byte, so a search finds no end marker and only detecting the loop can stop it.
    for (int i = 0; i < 126; ++i) v.AddFile("\\SUB\\E" + std::to_string(i) + ".TXT", "");
    uint16_t second = v.FatEntry(sub_);
    ASSERT_NE(second, 0xFFFF);
    ASSERT_EQ(v.FatEntry(second), 0xFFFF);
    // Replaces the end-of-chain mark of the second cluster with the number of the first.
    v.SetFatEntry(second, sub_);
    Mount(v);
  }
  uint16_t sub_ = 0;
};

TEST_F(LoopTest, LookupsAndListingsEndWithAClearCode) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(FileAt(part(), sub_, "NOSUCH.TXT"), kNone);
  EXPECT_EQ(SubdirectoryAt(part(), sub_, "NOSUCH"), 0);
  uint16_t cluster = 0;
  EXPECT_FALSE(ResolveDirectoryPath(part(), "\\SUB\\NOSUCH", &cluster));

  int code = 0;
  std::vector<std::string> names = List(part(), "\\SUB", &code);
  EXPECT_EQ(names.size(), 128u);  // each entry once
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 128u);
  EXPECT_EQ(code, FAT_LINKAGE_ERROR);

  fixture::FaultDevice* device = this->device();
  std::string message;
  EXPECT_EQ(Code(AddDirEntry(part(), NewEntry("NEW.TXT"), sub_), &message), FAT_LINKAGE_ERROR);
  EXPECT_EQ(Code(ExtendDirectory(part(), sub_), &message), FAT_LINKAGE_ERROR);
  EXPECT_FALSE((Code(RenameDirEntry(part(), sub_, "NOSUCH.TXT", "OTHER.TXT"), &message) == 0));
  EXPECT_EQ(message, "Unable To Locate Source File: NOSUCH.TXT");
  EXPECT_EQ(device->written.size(), 0u);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Loops"), std::string::npos) << out;
}

TEST_F(EngineTest, EntriesPointingOutsideTheVolumeNameNoDirectory) {
  Fat16Volume v;
  v.AddDirectory("\\GOOD");
  struct Bad {
    const char* name;
    uint16_t cluster;
  } bad[] = {{"HIGH", 0xFFF0}, {"ROOTISH", 0xFFFF}, {"ONE", 1}, {"LIMIT", 0}};
  bad[3].cluster = static_cast<uint16_t>(v.ClusterLimit());
  size_t slot = 2;
  for (const Bad& b : bad) {
    std::array<uint8_t, 32> raw{};
    std::string form = SplitShortName(b.name).Joined();
    std::copy(form.begin(), form.end(), raw.begin());
    raw[11] = ATTR_DIRECTORY;
    raw[26] = static_cast<uint8_t>(b.cluster);
    raw[27] = static_cast<uint8_t>(b.cluster >> 8);
    v.SetRawEntry("\\", slot++, raw);
  }
  Mount(v);
  for (const Bad& b : bad) {
    uint16_t cluster = 0;
    EXPECT_FALSE(ResolveDirectoryPath(part(), std::string("\\") + b.name, &cluster)) << b.name;
    EXPECT_FALSE(ResolveDirectoryPath(part(), std::string("\\") + b.name + "\\X", &cluster)) << b.name;
    int code = 0;
    EXPECT_TRUE(List(part(), std::string("\\") + b.name + "\\*.*", &code).empty()) << b.name;
    EXPECT_EQ(code, DIR_PATH_NOT_FOUND) << b.name;
  }
  int code = 0;
  EXPECT_EQ(List(part(), "*.*", &code), (std::vector<std::string>{"FIXTURE", "GOOD", "HIGH", "ROOTISH", "ONE", "LIMIT"}));
}

TEST_F(EngineTest, NamesWithBytesInvalidIn83AreListedAndNeverMatchedLoosely) {
  Fat16Volume v;
  const char* raw_names[] = {"abc     txt", "\x05" "BC     TXT", "A\x01" "B        ", "\xE9T\xE9     DAT",
                             "A*B     ?  ", "           "};
  size_t slot = 1;
  for (const char* n : raw_names) {
    std::array<uint8_t, 32> raw{};
    std::copy_n(n, 11, raw.begin());
    raw[11] = ATTR_ARCHIVE;
    v.SetRawEntry("\\", slot++, raw);
  }
  Mount(v);
  int code = 0;
  EXPECT_EQ(List(part(), "*.*", &code).size(), 7u);
  EXPECT_EQ(code, END_OF_DIRECTORY);
  EXPECT_EQ(FileAt(part(), ROOT_DIR_CLUSTER, "abc.txt"), kNone);  // looks for ABC.TXT
  EXPECT_EQ(FileAt(part(), ROOT_DIR_CLUSTER, "BC.TXT"), kNone);
  EXPECT_EQ(FileAt(part(), ROOT_DIR_CLUSTER, "A*B.?"), 0);  // names compare byte for byte, no wildcards
  EXPECT_EQ(List(part(), "A?B", &code), (std::vector<std::string>{"A\x01" "B"}));
  uint16_t cluster = 0;
  EXPECT_FALSE(ResolveDirectoryPath(part(), "\\abc", &cluster));
}

TEST_F(EngineTest, InvalidClustersInADirectoryChainStopTheRunWith763) {
  Fat16Volume v;
  uint16_t sub = v.AddDirectory("\\SUB");
  for (int i = 0; i < 62; ++i) v.AddFile("\\SUB\\E" + std::to_string(i) + ".TXT", "");
  for (uint16_t link : {uint16_t{0x9000}, uint16_t{0}}) {  // beyond the last cluster; free inside the chain
    SCOPED_TRACE(link);
    v.SetFatEntry(sub, link);
    fixture::Session run;  // each stop ends its own run
    ASSERT_EQ(run.Mount(fixture::DiskImage::WithVolume(v, 2, 0xDE, fixture::kFirstSector), image()), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(FileAt(*run.part, sub, "NOSUCH.TXT"), kNone);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.drive->StopCode(), INVALID_CLUSTER_IN_REQUEST);
    EXPECT_NE(shown.find("Invalid Cluster Requested."), std::string::npos) << shown;
  }
}

}  // namespace
