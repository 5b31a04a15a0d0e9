// The pure parts of imgforge: 8.3 names and labels, the command line, the cluster size
// a FAT16 volume gets, and the MBR's CHS fields.
#include "command_line.h"
#include "fat_geometry.h"
#include "mbr.h"
#include "media_section.h"
#include "short_names.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace imgforge {
namespace {

// Gives the 11 bytes of a directory entry as text, so the tables can show the padding; "(none)"
// stands for a name that MakeShortName turns down.
std::string Entry(const std::string& name) {
  std::optional<ShortName> s = MakeShortName(name);
  return s ? std::string(s->begin(), s->end()) : "(none)";
}

TEST(ShortNames, ValidNamesAndTheirEntryForm) {
  struct Case {
    const char* name;
    // Eight name bytes and three extension bytes, space-padded, upper-cased and without the dot:
    // "F~1$!.{}" becomes "F~1$!", three spaces, "{}" and one more space.
    const char* entry;
  } cases[] = {
      {"VornDiag.ini", "VORNDIAGINI"}, {"A", "A          "},       {"12345678.123", "12345678123"},
      {"F~1$!.{}", "F~1$!   {} "},  {"READ-ME.TXT", "READ-ME TXT"}, {"123456789", "(none)"},
      {"A.1234", "(none)"},          {".HIDDEN", "(none)"},          {"NAME.", "(none)"},
      {"A.B.C", "(none)"},           {"A B.TXT", "(none)"},          {"A+B.TXT", "(none)"},
      {"\xC4RGER.TXT", "(none)"},    {"", "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Entry(c.name), c.entry) << c.name;
  EXPECT_EQ(DisplayName(*MakeShortName("cpu.tst")), "CPU.TST");
  EXPECT_EQ(DisplayName(*MakeShortName("TESTS")), "TESTS");
}

// A label, unlike a file name, is never refused here: '.' and '/' turn into '_', "DIAGS Unknown"
// (13 characters) is cut to 11, and an empty text gives 11 spaces.
TEST(ShortNames, VolumeLabels) {
  auto label = [](const std::string& text) {
    ShortName l = MakeVolumeLabel(text);
    return std::string(l.begin(), l.end());
  };
  EXPECT_EQ(label("DIAGS a05"), "DIAGS A05  ");
  EXPECT_EQ(label("A05.1/x"), "A05_1_X    ");
  EXPECT_EQ(label("DIAGS Unknown"), "DIAGS UNKNO");
  EXPECT_EQ(label(""), "           ");
  EXPECT_EQ(ExpandLabel("DIAGS1 %v", "A05"), "DIAGS1 A05");
  // Leading spaces go, and %v counts in either case; a '%' without a v after it stays as it is.
  EXPECT_EQ(ExpandLabel("  %v%V", "A"), "AA");
  EXPECT_EQ(ExpandLabel("100%", "A"), "100%");
}

// ParseCommandLine returns a Failure that tests false on success. One CommandLine serves all the
// calls, so a value left over from an earlier parse would show up in a later check.
TEST(CommandLine, TheFiveFormsOfTheFlows) {
  CommandLine c;
  ASSERT_FALSE(ParseCommandLine({"imgforge.exe", "media.cfg", "CD", "-vA 05", "-NA 05", "-imy image.iso"}, &c));
  EXPECT_EQ(c.mediaKind, MediaKind::Cd);
  EXPECT_EQ(c.version, "A 05");
  EXPECT_EQ(c.volumeId, "A 05");
  EXPECT_EQ(c.imagePath, "my image.iso");
  ASSERT_FALSE(ParseCommandLine({"imgforge.exe", "media.cfg", "FLASH", "-vA05", "-t4128768", "-ix"}, &c));
  EXPECT_EQ(c.sectors, 4128768u);
  ASSERT_FALSE(ParseCommandLine({"imgforge.exe", "media.cfg", "Disk3", "-v", "-i.\\~DP1A2B.TMP"}, &c));
  EXPECT_EQ(c.mediaKind, MediaKind::DiskN);
  EXPECT_EQ(c.kind, "Disk3");
  // A bare -v followed by another option means an empty version: "-i..." is not swallowed as its
  // value, whereas the plain word "A05" further down is.
  EXPECT_EQ(c.version, "");
  ASSERT_FALSE(ParseCommandLine({"imgforge.exe", "MEDIA.CFG", "hdd", "-iX", "-vA05"}, &c));
  EXPECT_EQ(c.mediaKind, MediaKind::Hdd);
  ASSERT_FALSE(ParseCommandLine({"imgforge.exe", "media.cfg", "diskette", "-vA05", "-iX"}, &c));
  EXPECT_EQ(c.mediaKind, MediaKind::Diskette);
  EXPECT_EQ(ParseCommandLine({"imgforge.exe", "media.cfg", "Disk1x", "-vA05", "-iX"}, &c).code, INVALID_DISK_TYPE);
  EXPECT_EQ(ParseCommandLine({"imgforge.exe", "a", "b", "c", "-vA05", "-iX"}, &c).code, ERROR_IN_COMMAND_LINE);
  // 99999999999 does not fit in 32 bits (at most 4294967295), so it must be refused and not
  // wrapped to a smaller count.
  EXPECT_EQ(ParseCommandLine({"imgforge.exe", "media.cfg", "FLASH", "-vA", "-t99999999999", "-iX"}, &c).code,
            ERROR_IN_COMMAND_LINE);
  // Values as words of their own, as Linux users write them.
  ASSERT_FALSE(ParseCommandLine({"imgforge", "media.cfg", "FLASH", "-v", "A05", "-t", "2048", "-i", "x.img"}, &c));
  EXPECT_EQ(c.version, "A05");
  EXPECT_EQ(c.sectors, 2048u);
  EXPECT_EQ(c.imagePath, "x.img");
  ASSERT_FALSE(ParseCommandLine({"imgforge", "media.cfg", "CD", "-N", "VOL", "-vA05", "-i", "x.iso"}, &c));
  EXPECT_EQ(c.volumeId, "VOL");
  EXPECT_EQ(ParseCommandLine({"imgforge", "media.cfg", "HDD", "-vA05", "-i"}, &c).reason,
            "-i needs the path of the image file");
  ASSERT_FALSE(ParseCommandLine({"imgforge.exe", "-?"}, &c));
  EXPECT_EQ(c.text, CommandLine::Text::Usage);
}

// One file of `bytes` in a folder at the root.
SourceTree TreeOf(uint64_t bytes) {
  // Only the size is set, with no content behind it, so a case can ask for 2 GB at no cost.
  SourceTree tree;
  SourceItem item;
  item.node.isDirectory = true;
  SourceNode file;
  file.size = bytes;
  item.node.children.push_back(file);
  tree.items.push_back(std::move(item));
  tree.fileCount = 1;
  return tree;
}

// The cluster doubles until the count fits FAT16's limit of 65524. For 2000000 - 2048 = 1997952
// sectors, 16 per cluster would give about 124800 clusters, 32 gives about 62400. At 64, the
// largest accepted here, 4297952 sectors still give about 67000, hence IMAGE_TOO_LARGE.
TEST(Fat16Geometry, SmallestClusterThatSuitsFat16AndTheShell) {
  struct Case {
    uint32_t sectors;
    // Must fit in the data area: 63488 sectors hold 32505856 bytes, so 40000000 is too much.
    uint64_t fileBytes;
    int code;
    unsigned sectorsPerCluster;
  } cases[] = {
      {4160, 1000, 0, 1},                   // near the smallest FAT16 volume
      {4156, 1000, IMAGE_TOO_SMALL, 0},     // 4,085 clusters do not fit beside an aligned data area
      {65536 - 2048, 1000, 0, 1},
      {65536 - 2048, 40000000, IMAGE_TOO_SMALL, 0},
      {131072 - 2048, 1000, 0, 2},
      {2000000 - 2048, 1000, 0, 32},
      {4128768 - 2048, 1000, 0, 64},
      {4128768 - 2048, 2113000000, IMAGE_TOO_SMALL, 0},
      {4300000 - 2048, 1000, IMAGE_TOO_LARGE, 0},
      {4000, 1000, IMAGE_TOO_SMALL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sectors);
    FatGeometry g;
    Failure f = ChooseFat16Geometry(c.sectors, 2048, 3, TreeOf(c.fileBytes), &g);
    EXPECT_EQ(f.code, c.code) << f.reason;
    // A refused case has no geometry to check; its cluster size of 0 in the table is a filler.
    if (f) continue;
    EXPECT_EQ(g.sectorsPerCluster, c.sectorsPerCluster);
    EXPECT_GE(g.ClusterCount(), kMinFat16Clusters);
    EXPECT_LE(g.ClusterCount(), kMaxFat16Clusters);
    // A FAT sector holds 256 two-byte entries, and entries 0 and 1 belong to no cluster, hence the
    // + 2.
    EXPECT_GE(g.sectorsPerFat * 256u, g.ClusterCount() + 2);      // the FAT covers every cluster
    EXPECT_LT((g.sectorsPerFat - 2) * 256u, g.ClusterCount() + 2);  // and is at most a sector larger
    uint32_t dataStart = 2048 + g.FirstDataSector();                // on a cluster and a 4 KiB page
    EXPECT_EQ(dataStart % g.sectorsPerCluster, 0u);
    EXPECT_EQ(dataStart % 8, 0u);
    // Alignment is paid for with extra reserved sectors after the 3 asked for, always less than
    // one full step: at 64 sectors per cluster, at most 66 in all.
    EXPECT_LT(g.reservedSectors, 3u + std::max(8u, unsigned{g.sectorsPerCluster}));
    EXPECT_LE(g.FirstDataSector() + g.ClusterCount() * g.sectorsPerCluster, c.sectors);
  }
}

TEST(Fat12Geometry, TheStandardDiskette) {
  FatGeometry g = DisketteGeometry(3);
  // 2880 sectors less 3 reserved, two FATs of 9 and a root directory of 14 leave 2845 clusters of
  // one sector.
  EXPECT_EQ(g.ClusterCount(), 2880u - 3 - 18 - 14);
  EXPECT_EQ(g.RootDirSectors(), 14u);
  // FAT12 packs an entry into 1.5 bytes: 9 * 512 * 2 / 3 = 3072 entries, enough for 2847.
  EXPECT_GE(g.sectorsPerFat * 512u * 2 / 3, g.ClusterCount() + 2);
}

TEST(Mbr, ChsFields) {
  struct Case {
    uint32_t lba;
    // Head, then sector (counted from 1) with cylinder bits 8-9 on top, then the low cylinder
    // byte. With 255 heads of 63 sectors a cylinder has 16065 sectors; 2048 = 32 * 63 + 32 gives
    // head 32, sector 33. Past cylinder 1023 the address sticks at the highest value, 1023/254/63.
    std::array<uint8_t, 3> chs;
  } cases[] = {
      {0, {0, 1, 0}},
      {2048, {32, 33, 0}},                      // cylinder 0, head 32, sector 33
      {16065, {0, 1, 1}},                       // the first sector of cylinder 1
      {256 * 16065, {0, 1 | 0x40, 0}},          // cylinder 256: bits 8-9 in the sector byte
      {1024 * 16065, {254, 63 | 0xC0, 0xFF}},   // beyond cylinder 1023
  };
  for (const Case& c : cases) EXPECT_EQ(ChsBytes(c.lba), c.chs) << c.lba;
}

}  // namespace
}  // namespace imgforge
