/*
 * Checks the disk-image builders against outside judges: images built in memory must satisfy fsck
 * and mtools, and a volume made by mkfs.fat and filled by mtools must read back through
 * Fat16Volume. The usual path is to fill a volume, save it bare or inside a DiskImage to a
 * temporary folder, and run the tools on that file with the volume's first sector, 0 when bare and
 * 63 in a slot. The tests share no state. MBR offsets are spelled out as numbers, so a changed
 * constant in DiskImage fails here.
 */
#include "support/disk_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "support/tools.h"

namespace fixture {
namespace {

// The bytes repeat after 251, which does not divide a cluster size, so swapped clusters show up.
// With 2,048-byte clusters and seed 1, cluster 0 starts with 31 and cluster 1 with 60.
std::string Pattern(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed) * 31) % 251);
  return data;
}

// Every path mtools lists below the root, directories as "::/DIR/".
std::set<std::string> ListAll(const std::string& image, uint32_t firstSector) {
  // "-/" recurses and "-b" prints bare paths. A failure is reported with EXPECT, because ASSERT
  // cannot be used in a function that returns a value.
  const ToolResult result = Mdir(image, firstSector, "\\", {"-/", "-b"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  std::set<std::string> paths;
  std::stringstream lines(result.output);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) paths.insert(line);
  return paths;
}

// Gives the form ListAll yields: "\DIAGS\SUB" becomes "::/DIAGS/SUB".
std::string MtoolsPath(std::string dosPath) {
  std::replace(dosPath.begin(), dosPath.end(), '\\', '/');
  return "::" + dosPath;
}

TEST(Fat16VolumeTest, BuiltVolumePassesFsckAndMtoolsReturnsExactlyItsFiles) {
  Fat16Volume volume;
  const size_t cluster = volume.BytesPerCluster();
  // The sizes sit on the edges of cluster allocation: nothing, one byte less than a cluster,
  // exactly one, one byte more, and exactly two.
  std::map<std::string, std::string> files = {
      {"\\README.TXT", "hello\r\n"},
      {"\\EMPTY.DAT", ""},
      {"\\ONE.BIN", Pattern(cluster, 1)},
      {"\\TWO.BIN", Pattern(2 * cluster, 2)},
      {"\\OVER.BIN", Pattern(cluster + 1, 3)},
      {"\\DIAGS\\SUB\\DEEP.TXT", Pattern(cluster - 1, 4)},
  };
  // More entries than one cluster holds, so the directory has to grow.
  for (size_t i = 0; i < cluster / 32 + 3; ++i)
    files["\\MANY\\F" + std::to_string(i) + ".TXT"] = "file " + std::to_string(i);
  // Created in lower case but used in upper case below, which relies on the upper-casing of paths.
  // Parents come before their children.
  volume.AddDirectory("\\diags");
  volume.AddDirectory("\\DIAGS\\SUB");
  const uint16_t many = volume.AddDirectory("\\MANY");
  // \MANY receives 2048 / 32 + 3 = 67 files; with "." and ".." that makes 69 entries, against 64
  // slots in its first cluster.
  for (const auto& [path, data] : files) volume.AddFile(path, data);

  // A directory of one cluster would still have the end-of-chain mark here; after growth the entry
  // links to the next cluster.
  EXPECT_NE(volume.FatEntry(many), 0xFFFF) << "\\MANY did not grow";
  const size_t empty = volume.DirEntryOffset("\\", *volume.FindEntry("\\", "empty.dat"));
  EXPECT_EQ(Load16(volume.bytes(), empty + 26), 0);

  const DiskImage disk = DiskImage::WithVolume(volume);
  TempDir dir;
  const std::string image = dir.File("disk.img");
  disk.Save(image);
  const ToolResult fsck = FsckPartition(image, 63, volume.TotalSectors());
  EXPECT_EQ(fsck.exitCode, 0) << fsck.output;

  std::set<std::string> expected = {"::/DIAGS/", "::/DIAGS/SUB/", "::/MANY/"};
  for (const auto& [path, data] : files) expected.insert(MtoolsPath(path));
  // Equality of the sets also catches entries that nobody added.
  EXPECT_EQ(ListAll(image, 63), expected);
  for (const auto& [path, data] : files) EXPECT_EQ(McopyOut(image, 63, path), data) << path;
  EXPECT_NE(Mdir(image, 63).output.find("Volume in drive : is FIXTURE"), std::string::npos);
}

struct GeometryCase {
  const char* what;
  uint8_t sectorsPerCluster;
  uint32_t totalSectors;
  bool use32BitTotal;
  uint16_t rootEntries;
  uint16_t reservedSectors;
  uint16_t sectorsPerFat;
};

TEST(Fat16VolumeTest, GeometryVariantsPassFsckAndReadBack) {
  // Each row leaves at least 4,085 clusters, so the tools see FAT16. The tightest is 64 sectors
  // per cluster: 268,800 sectors less 67 of overhead give 4,198 clusters.
  const GeometryCase cases[] = {
      {"1 sector per cluster", 1, 8192, false, 512, 1, 0},
      {"16 root entries, 2 reserved", 2, 16384, false, 16, 2, 0},
      {"32-bit total, 1024 root entries, 8 reserved", 4, 32768, true, 1024, 8, 0},
      {"largest 16-bit total", 8, 65535, false, 224, 4, 0},
      {"total beyond 16 bits", 16, 70000, false, 512, 1, 0},
      {"32 sectors per cluster", 32, 140000, true, 64, 3, 0},
      {"64 sectors per cluster", 64, 4200 * 64, true, 512, 1, 0},
      {"FAT larger than needed", 4, 20480, false, 512, 1, 64},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.what);
    Fat16Geometry geometry;
    geometry.sectorsPerCluster = c.sectorsPerCluster;
    geometry.totalSectors = c.totalSectors;
    geometry.use32BitTotal = c.use32BitTotal;
    geometry.rootEntries = c.rootEntries;
    geometry.reservedSectors = c.reservedSectors;
    geometry.sectorsPerFat = c.sectorsPerFat;
    Fat16Volume volume(geometry);
    // Two full clusters and 5 bytes need a chain of three, so the FAT links are tested too.
    const std::string data = Pattern(2 * volume.BytesPerCluster() + 5, c.sectorsPerCluster);
    volume.AddDirectory("\\DIR");
    volume.AddFile("\\DIR\\DATA.BIN", data);

    // The total stands in one field and the other is 0: 65,535 still fits in 16 bits, while 70,000
    // forces the wide field.
    const bool wide = c.use32BitTotal || c.totalSectors > 0xFFFF;
    EXPECT_EQ(Load16(volume.bytes(), 0x13), wide ? 0 : c.totalSectors);
    EXPECT_EQ(Load32(volume.bytes(), 0x20), wide ? c.totalSectors : 0);
    const Fat16Volume back = Fat16Volume::FromBytes(volume.bytes());
    EXPECT_EQ(back.geometry().sectorsPerFat, volume.geometry().sectorsPerFat);
    EXPECT_EQ(back.TotalSectors(), c.totalSectors);
    EXPECT_EQ(back.ClusterLimit(), volume.ClusterLimit());

    TempDir dir;
    volume.Save(dir.File("volume.img"));
    const ToolResult fsck = FsckPartition(dir.File("volume.img"), 0, c.totalSectors);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
    EXPECT_EQ(McopyOut(dir.File("volume.img"), 0, "\\DIR\\DATA.BIN"), data);
  }
}

TEST(Fat16VolumeTest, VolumeMadeByMkfsAndMtoolsImportsWithItsGeometry) {
  // "-a" turns off mkfs's alignment to clusters, which could otherwise raise the reserved count
  // above the 4 asked for.
  const Fat16Volume made =
      MakeWithMkfs(40960, {"-a", "-s", "8", "-r", "256", "-R", "4", "-n", "MKFSVOL", "-i", "CAFE1234"});
  TempDir dir;
  const std::string path = dir.File("volume.img");
  made.Save(path);
  const std::string data = Pattern(5000, 9);
  ASSERT_EQ(Mmd(path, 0, "\\DIAGS").exitCode, 0);
  ASSERT_EQ(McopyIn(path, 0, "\\DIAGS\\A.TXT", data).exitCode, 0);

  Fat16Volume volume = Fat16Volume::FromBytes(ReadBytes(path));
  const Fat16Geometry& g = volume.geometry();
  EXPECT_EQ(g.sectorsPerCluster, 8);
  EXPECT_EQ(g.rootEntries, 256);
  EXPECT_EQ(g.reservedSectors, 4);
  EXPECT_EQ(g.numFats, 2);
  EXPECT_EQ(g.totalSectors, 40960u);
  EXPECT_EQ(g.volumeId, 0xCAFE1234u);
  EXPECT_EQ(g.label, "MKFSVOL");
  EXPECT_EQ(g.fsType, "FAT16   ");
  // fsck's summary line ends "used/total clusters".
  const ToolResult fsck = FsckPartition(path, 0, g.totalSectors);
  ASSERT_EQ(fsck.exitCode, 0) << fsck.output;
  const size_t slash = fsck.output.rfind('/');
  // std::stoul stops at the space after the total. Cluster numbers start at 2, hence the 2 added
  // before comparing with the limit.
  EXPECT_EQ(std::stoul(fsck.output.substr(slash + 1)) + 2, volume.ClusterLimit());

  const std::optional<size_t> index = volume.FindEntry("\\DIAGS", "A.TXT");
  ASSERT_TRUE(index.has_value());
  const uint16_t first = Load16(volume.bytes(), volume.DirEntryOffset("\\DIAGS", *index) + 26);
  const auto content = volume.bytes().begin() + static_cast<std::ptrdiff_t>(volume.ClusterOffset(first));
  EXPECT_EQ(std::string(content, content + volume.BytesPerCluster()), data.substr(0, volume.BytesPerCluster()));

  // Adding to an imported volume must not take clusters that mtools gave to A.TXT, so A.TXT is
  // compared again at the end.
  volume.AddFile("\\DIAGS\\B.TXT", "more");
  volume.Save(path);
  const ToolResult after = FsckPartition(path, 0, g.totalSectors);
  EXPECT_EQ(after.exitCode, 0) << after.output;
  EXPECT_EQ(McopyOut(path, 0, "\\DIAGS\\B.TXT"), "more");
  EXPECT_EQ(McopyOut(path, 0, "\\DIAGS\\A.TXT"), data);
}

TEST(Fat16VolumeTest, MisuseThrows) {
  Fat16Geometry small;
  small.rootEntries = 16;
  Fat16Volume volume(small);  // the label takes root slot 0
  volume.AddFile("\\A.TXT", "a");
  EXPECT_THROW(volume.AddFile("\\NODIR\\B.TXT", "b"), std::runtime_error);
  EXPECT_THROW(volume.AddFile("\\A.TXT", "again"), std::runtime_error);
  EXPECT_THROW(volume.AddFile("\\LONGERNAME.TXT", "b"), std::runtime_error);
  EXPECT_THROW(volume.AddFile("\\A.TXT\\B.TXT", "b"), std::runtime_error);
  // The label, A.TXT and these 14 files fill the 16 root slots, and the root cannot grow. The loop
  // also shows that the failed calls above used up no slot.
  for (int i = 0; i < 14; ++i) volume.AddFile("\\F" + std::to_string(i), "");
  EXPECT_THROW(volume.AddFile("\\FULL", ""), std::runtime_error);
}

TEST(DiskImageTest, SlotsAndMarkerLandAtTheirOffsets) {
  DiskImage disk(2048);
  for (int k = 0; k <= 4; ++k)
    disk.SetSlot(k, static_cast<uint8_t>(0xD0 + k), 0x01020300u + k, 0x0A0B0C00u + k, k == 3 ? 0x80 : 0);
  const std::vector<uint8_t>& b = disk.bytes();
  for (int k = 0; k <= 4; ++k) {
    const size_t offset = 0x1AE + 16 * static_cast<size_t>(k);
    EXPECT_EQ(b[offset], k == 3 ? 0x80 : 0) << k;
    EXPECT_EQ(b[offset + 4], 0xD0 + k) << k;
    EXPECT_EQ(Load32(b, offset + 8), 0x01020300u + k) << k;
    EXPECT_EQ(Load32(b, offset + 12), 0x0A0B0C00u + k) << k;
  }
  EXPECT_EQ(Load16(b, 0x1FE), 0xAA55);

  // Slot 2 starts at 0x1CE. LBA 63 is head 1, sector 1; the last sector is 63 + 1000 - 1 = 1062 =
  // 16 * 63 + 54, so head 16, sector 55, as sectors count from 1.
  disk.SetSlot(2, 0xDE, 63, 1000);
  const std::vector<uint8_t> chs(b.begin() + 0x1CF, b.begin() + 0x1D5);
  EXPECT_EQ(chs, (std::vector<uint8_t>{1, 1, 0, 0xDE, 16, 55}));  // LBA 63 and 1062 at 255/63
  disk.SetSlot(1, 0x06, 1, 2, 0, std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6});
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 0x1BF, b.begin() + 0x1C5), (std::vector<uint8_t>{1, 2, 3, 0x06, 4, 5}));
  EXPECT_EQ(b[0x1C5], 6);

  disk.SetVirtualMarker(true);
  // 0x1A3 + 11 = 0x1AE, so the text ends right before slot 0's status byte; the bytes on both
  // sides must stay 0.
  EXPECT_EQ(std::memcmp(b.data() + 0x1A3, "VornVirtual", 11), 0);
  EXPECT_EQ(b[0x1A2], 0);
  EXPECT_EQ(b[0x1AE], 0);
  disk.SetVirtualMarker(false);
  EXPECT_TRUE(std::all_of(b.begin() + 0x1A3, b.begin() + 0x1AE, [](uint8_t x) { return x == 0; }));
  // A sixth slot would start at 0x1FE, on top of the signature.
  EXPECT_THROW(disk.SetSlot(5, 0xDE, 1, 1), std::runtime_error);
}

TEST(DiskImageTest, WithVolumeSizesTheSlotAndMarksOnlySlotZero) {
  const Fat16Volume volume;
  const DiskImage up = DiskImage::WithVolume(volume);
  EXPECT_EQ(up.TotalSectors(), 63 + volume.TotalSectors());
  EXPECT_EQ(up.bytes()[0x1CE + 4], 0xDE);
  EXPECT_EQ(Load32(up.bytes(), 0x1CE + 12), volume.TotalSectors());
  EXPECT_EQ(up.bytes()[0x1A3], 0);
  const DiskImage ksp = DiskImage::WithVolume(volume, 0, 0xDF, 128);
  EXPECT_EQ(std::memcmp(ksp.bytes().data() + 0x1A3, "VornVirtual", 11), 0);
  EXPECT_EQ(Load32(ksp.bytes(), 0x1AE + 8), 128u);
}

TEST(DiskImageTest, MtoolsReadsAndWritesAVolumePlacedAtLba63) {
  Fat16Volume volume;
  volume.AddFile("\\HELLO.TXT", "hello");
  const DiskImage disk = DiskImage::WithVolume(volume);
  TempDir dir;
  const std::string path = dir.File("disk.img");
  disk.Save(path);
  EXPECT_EQ(MtoolsImage(path, 63), path + "@@32256");
  EXPECT_EQ(McopyOut(path, 63, "\\HELLO.TXT"), "hello");
  ASSERT_EQ(McopyIn(path, 63, "\\NEW.TXT", "new").exitCode, 0);

  const std::vector<uint8_t> image = ReadBytes(path);
  ASSERT_EQ(image.size(), disk.bytes().size());
  // The 63 sectors before the volume, MBR included, must be unchanged by mtools' write.
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 63 * 512, disk.bytes().begin()));
  const Fat16Volume back = Fat16Volume::FromDisk(image, 63);
  EXPECT_EQ(back.TotalSectors(), volume.TotalSectors());
  EXPECT_TRUE(back.FindEntry("\\", "NEW.TXT").has_value());
  const ToolResult fsck = FsckPartition(path, 63, volume.TotalSectors());
  EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
}

TEST(DiskImageTest, SaveLeavesHolesAndReadsBackExactly) {
  DiskImage disk(131072);  // 64 MiB, almost all zeros
  disk.bytes()[70000 * 512 + 3] = 0x5A;
  TempDir dir;
  disk.Save(dir.File("disk.img"));
  struct stat st {};
  ASSERT_EQ(stat(dir.File("disk.img").c_str(), &st), 0);
  EXPECT_EQ(static_cast<size_t>(st.st_size), disk.bytes().size());
  // st_blocks counts units of 512 bytes, so this bounds the space really allocated to 1 MiB while
  // st_size stays 64 MiB. The temporary folder's file system must support holes.
  EXPECT_LT(st.st_blocks * 512, 1 << 20);
  EXPECT_EQ(ReadBytes(dir.File("disk.img")), disk.bytes());
}

}  // namespace
}  // namespace fixture
