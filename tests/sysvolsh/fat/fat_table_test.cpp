// FAT copies, cluster arithmetic, walks and the write-back, on mounted fixture images.
#include "fat/fat_table.h"

#include <gtest/gtest.h>

#include "fat/partition.h"
#include "disk/sector_io.h"
#include "base/console.h"
#include "base/error_codes.h"
#include "base/text.h"
#include "support/disk_image.h"
#include "support/fault_device.h"
#include "sysvolsh/mount_fixture.h"

namespace fixture {
namespace {

class FatTable : public SessionTest {
 protected:
  // Mounts the volume in slot 2 at LBA 63.
  void Mount(const Fat16Volume& v) {
    image_ = DiskImage::WithVolume(v);
    ASSERT_EQ(session_.Mount(image_, dir_.File("disk.img")), 0);
  }
  std::vector<uint8_t> OnDisk() { return ReadBytes(dir_.File("disk.img")); }

  TempDir dir_;
  DiskImage image_{1};
};

TEST_F(FatTable, GeometryOfAVolumeAtLba63) {
  Fat16Geometry g;
  g.reservedSectors = 1;
  g.sectorsPerFat = 64;
  g.rootEntries = 512;
  g.sectorsPerCluster = 4;
  g.totalSectors = 65536;
  g.use32BitTotal = true;
  Mount(Fat16Volume(g));
  EXPECT_EQ(volume().ClusterLimit, 16345u);
  EXPECT_EQ(volume().RootDirSector, 192u);
  EXPECT_EQ(volume().FirstDataSector, 224u);
  EXPECT_EQ(drive().PartitionEndSector(), 65595u);
  EXPECT_EQ(volume().BytesPerCluster, 2048u);
  EXPECT_EQ(part().fat.GetSectorOfCluster(2), 224u);
  EXPECT_EQ(part().fat.GetSectorOfCluster(volume().ClusterLimit), 65596u);
}

TEST_F(FatTable, GuardNeverPassesTheSlotEvenWhenTheBootSectorClaimsMore) {
  Fat16Volume v;
  DiskImage disk = DiskImage::WithVolume(v);
  disk.SetSlot(2, 0xDE, 63, v.TotalSectors() - 100);
  ASSERT_EQ(session_.Mount(disk, dir_.File("disk.img")), 0);
  EXPECT_EQ(drive().PartitionEndSector(), 63 + v.TotalSectors() - 100 - 1);
}

TEST_F(FatTable, ClustersOutsideTheVolumeStopWith763) {
  for (uint32_t bad : {0u, 1u, 0xFFFFu}) {
    Mount(Fat16Volume());
    EXPECT_EQ(part().fat.GetSectorOfCluster(bad == 0xFFFF ? volume().ClusterLimit + 1 : bad), 0u) << bad;
    EXPECT_EQ(drive().StopCode(), 763) << bad;
  }
}

TEST_F(FatTable, FindFreeClusterNeverWraps) {
  Fat16Volume v;
  v.AddFile("\\A.BIN", std::string(5 * 2048, 'a'));  // clusters 2..6
  Mount(v);
  EXPECT_EQ(part().fat.FindFreeCluster(2), 7u);
  EXPECT_EQ(part().fat.FindFreeCluster(7), 7u);
  EXPECT_EQ(part().fat.FindFreeCluster(volume().ClusterLimit), 0u);
  EXPECT_EQ(part().fat.FindFreeCluster(volume().ClusterLimit - 1), volume().ClusterLimit - 1);
  for (uint32_t c = 2; c < volume().ClusterLimit; ++c) part().fat.SetFatEntry(static_cast<uint16_t>(c), 0xFFFF);
  EXPECT_EQ(part().fat.FindFreeCluster(2), 0u);
}

std::vector<uint32_t> Walk(Partition& part, uint16_t cluster, size_t limit = 100000) {
  uint32_t s = 0;
  auto walk = OpenSectorWalk(part.fat, cluster, &s);
  std::vector<uint32_t> out;
  while (s != 0 && out.size() < limit) {
    out.push_back(s);
    s = NextSector(part.fat, *walk);
  }
  CloseSectorWalk(walk);
  EXPECT_EQ(walk, nullptr);
  return out;
}

TEST_F(FatTable, WalksYieldEverySectorOfTheChainInOrder) {
  for (uint8_t spc : {uint8_t{4}, uint8_t{1}}) {
    Fat16Geometry g;
    g.sectorsPerCluster = spc;
    g.totalSectors = spc == 1 ? 8192 : 20480;
    Fat16Volume v(g);
    v.SetFatEntry(5, 9);
    v.SetFatEntry(9, 0xFFFF);
    Mount(v);
    std::vector<uint32_t> expected;
    for (uint32_t c : {5u, 9u})
      for (uint32_t i = 0; i < spc; ++i) expected.push_back(part().fat.GetSectorOfCluster(c) + i);
    EXPECT_EQ(Walk(part(), 5), expected) << int(spc);
  }
  std::vector<uint32_t> root = Walk(part(), ROOT_DIR_CLUSTER);
  ASSERT_EQ(root.size(), 32u);
  EXPECT_EQ(root.front(), volume().RootDirSector);
  EXPECT_EQ(root.back(), volume().RootDirSector + 31);
}

// Taking the rest of a cluster at once must leave the walk where that many steps would.
TEST_F(FatTable, TakingTheRestOfAClusterIsStepsWithinIt) {
  Fat16Volume v;  // 4 sectors a cluster
  v.SetFatEntry(5, 9);
  v.SetFatEntry(9, 0xFFFF);
  Mount(v);
  const uint32_t c5 = part().fat.GetSectorOfCluster(5), c9 = part().fat.GetSectorOfCluster(9);
  uint32_t s = 0;
  auto walk = OpenSectorWalk(part().fat, 5, &s);
  EXPECT_EQ(s, c5);
  EXPECT_EQ(TakeSectorsOfThisCluster(part().fat, *walk, 2), 2u);  // c5 + 1, + 2
  EXPECT_EQ(NextSector(part().fat, *walk), c5 + 3);
  EXPECT_EQ(TakeSectorsOfThisCluster(part().fat, *walk, 5), 0u);  // never into the next cluster
  EXPECT_EQ(NextSector(part().fat, *walk), c9);
  EXPECT_EQ(TakeSectorsOfThisCluster(part().fat, *walk, 10), 3u);
  EXPECT_EQ(NextSector(part().fat, *walk), 0u);
  EXPECT_EQ(TakeSectorsOfThisCluster(part().fat, *walk, 10), 0u);  // nor past the end

  auto root = OpenSectorWalk(part().fat, ROOT_DIR_CLUSTER, &s);
  EXPECT_EQ(TakeSectorsOfThisCluster(part().fat, *root, 100), 31u);  // 512 entries: 32 sectors
  EXPECT_EQ(NextSector(part().fat, *root), 0u);
}

TEST_F(FatTable, ALoopingChainIsCutNotFollowedForever) {
  Fat16Volume v;
  v.SetFatEntry(5, 6);
  v.SetFatEntry(6, 5);
  Mount(v);
  testing::internal::CaptureStdout();
  uint32_t s = 0;
  auto walk = OpenSectorWalk(part().fat, 5, &s);
  size_t sectors = 0;
  while (s != 0) {
    ++sectors;
    s = NextSector(part().fat, *walk);
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(walk->cut);
  EXPECT_EQ(sectors, 8u);  // clusters 5 and 6 once each
  EXPECT_NE(out.find("Cluster Chain From 5 Loops"), std::string::npos) << out;
}

TEST_F(FatTable, FreeingStopsAtABrokenLinkAndWritesNothing) {
  Fat16Volume v;
  v.SetFatEntry(10, 11);  // 11 stays free: the chain runs into a free cluster
  Mount(v);
  std::vector<uint8_t> before = OnDisk();
  std::string message;
  EXPECT_EQ(Code(part().fat.FreeClusterChain(10), &message), FAT_LINKAGE_ERROR);
  EXPECT_EQ(message, "ERROR: Invalid FAT Linkage Detected: 0 (0000)");
  EXPECT_EQ(part().fat.FatLink(10), 0);
  EXPECT_EQ(OnDisk(), before);
  // Entries 0 and 1 are never chain members, so a hostile first cluster of 1 frees nothing.
  EXPECT_EQ(Code(part().fat.FreeClusterChain(1), &message), FAT_LINKAGE_ERROR);
  EXPECT_NE(part().fat.FatLink(1), 0);
}

TEST_F(FatTable, FreeingAChainWritesBothCopies) {
  Fat16Volume v;
  uint16_t first = v.AddFile("\\A.BIN", std::string(3 * 2048, 'a'));
  Mount(v);
  std::string message;
  EXPECT_EQ(Code(part().fat.FreeClusterChain(first), &message), 0) << message;
  Fat16Volume after = Fat16Volume::FromDisk(OnDisk(), 63);
  for (int copy : {0, 1})
    for (uint32_t c = first; c < first + 3u; ++c) EXPECT_EQ(after.FatEntry(c, copy), 0) << c;
  EXPECT_EQ(Code(part().fat.FreeClusterChain(0), &message), 0);  // an empty file frees nothing, still writes
}

// A write-back writes the sectors whose bytes the drive does not hold yet, FAT1's before
// FAT2's, and nothing else; the drive's copies then equal the tables.
TEST_F(FatTable, WriteBackWritesTheChangedSectorsOfBothCopiesAndNothingElse) {
  Mount(Fat16Volume());
  FaultDevice* d = device();
  const uint32_t fat1 = 63 + volume().reserved_sectors;
  const uint32_t fat2 = fat1 + volume().sectors_per_fat;
  part().fat.SetFatEntry(20, 0xFFFF);
  part().fat.SetFatEntry(300, 0xFFFF);  // sector 1
  part().fat.SetFatEntry(301, 0xFFFF);
  std::string message;
  EXPECT_EQ(Code(part().fat.WriteFatTables(), &message), 0);
  EXPECT_EQ(message, "");
  EXPECT_EQ(d->written, (std::vector<uint32_t>{fat1, fat1 + 1, fat2, fat2 + 1}));
  Fat16Volume after = Fat16Volume::FromDisk(OnDisk(), 63);
  for (int copy : {0, 1})
    for (uint32_t c : {20u, 300u, 301u}) EXPECT_EQ(after.FatEntry(c, copy), 0xFFFF) << copy << " " << c;

  d->written.clear();
  EXPECT_EQ(Code(part().fat.WriteFatTables(), &message), 0);  // nothing changed since
  EXPECT_TRUE(d->written.empty());
  part().fat.SetFatEntry(300, 0);  // back to what the drive held before the first write-back
  EXPECT_EQ(Code(part().fat.WriteFatTables(), &message), 0);
  EXPECT_EQ(d->written, (std::vector<uint32_t>{fat1 + 1, fat2 + 1}));
}

// A cluster past the table is refused, not written somewhere: nothing changes, and the
// next write-back has nothing to write.
TEST_F(FatTable, SetFatEntryRefusesAClusterPastTheTable) {
  Mount(Fat16Volume());
  const uint32_t entries = volume().sectors_per_fat * 256u;
  ASSERT_LT(entries, 0x10000u);
  const std::vector<uint16_t> before = part().fat.FAT1();
  EXPECT_TRUE(part().fat.SetFatEntry(static_cast<uint16_t>(entries - 1), 0xFFFF));
  EXPECT_TRUE(part().fat.SetFatEntry(static_cast<uint16_t>(entries - 1), before[entries - 1]));
  for (uint32_t past : {entries, entries + 1, 0xFFFFu}) {
    EXPECT_FALSE(part().fat.SetFatEntry(static_cast<uint16_t>(past), 0xFFFF)) << past;
  }
  EXPECT_EQ(part().fat.FAT1(), before);
  EXPECT_TRUE(part().fat.CopiesEqual());
  device()->written.clear();
  EXPECT_EQ(part().fat.WriteFatTables().code, 0);
  EXPECT_TRUE(device()->written.empty());
}

TEST_F(FatTable, WriteBackFailures) {
  Mount(Fat16Volume());
  uint32_t fat1 = 63 + volume().reserved_sectors;
  uint32_t fat2 = fat1 + volume().sectors_per_fat;
  FaultDevice* d = device();
  std::string message;

  // The drive's FAT1 alone changed behind the run's back, and the tables read again.
  const std::string disk = dir_.File("disk.img");
  const std::vector<uint8_t> mounted = ReadBytes(disk);
  std::vector<uint8_t> bytes = mounted;
  Store16(bytes, size_t{fat1} * 512 + 60, 0xFFFF);
  WriteFile(disk, std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(part().fat.ReloadFatTables());
  EXPECT_EQ(Code(part().fat.WriteFatTables(), &message), FAT_TABLE_COMPARE_FAILED);
  EXPECT_EQ(message, "Corrupted FAT: FAT Table 1 & 2 Compare Failed");
  EXPECT_TRUE(d->written.empty());
  WriteFile(disk, std::string(mounted.begin(), mounted.end()));
  ASSERT_TRUE(part().fat.ReloadFatTables());  // both copies alike again, as mounted

  for (uint32_t c : {30u, 300u, 600u}) part().fat.SetFatEntry(c, 0xFFFF);  // sectors 0, 1 and 2 change
  d->fail_writes = {fat1 + 1};
  EXPECT_EQ(Code(part().fat.WriteFatTables(), &message), UNABLE_TO_WRITE_FAT1);
  EXPECT_EQ(message, "ERROR: FAT1 Write Error: 740");
  EXPECT_EQ(d->written, (std::vector<uint32_t>{fat1, fat1 + 2, fat2, fat2 + 1, fat2 + 2}));  // the others are still written

  for (uint32_t c : {31u, 601u}) part().fat.SetFatEntry(c, 0xFFFF);
  d->fail_writes = {fat1, fat2 + 2};
  EXPECT_EQ(Code(part().fat.WriteFatTables(), &message), UNABLE_TO_WRITE_FAT2);
  EXPECT_EQ(message, "ERROR: FAT2 Write Error: 740");
}

// A sector whose write failed stays pending: the next write-back writes it again, even when
// the tables did not change since, with the same codes while it keeps failing.
TEST_F(FatTable, AFailedSectorIsWrittenAgainAtTheNextWriteBack) {
  Mount(Fat16Volume());
  const uint32_t fat1 = 63 + volume().reserved_sectors;
  const uint32_t fat2 = fat1 + volume().sectors_per_fat;
  FaultDevice* d = device();
  std::string message;
  part().fat.SetFatEntry(300, 0xFFFF);
  d->fail_writes = {fat2 + 1};
  EXPECT_EQ(Code(part().fat.WriteFatTables(), &message), UNABLE_TO_WRITE_FAT2);
  EXPECT_EQ(message, "ERROR: FAT2 Write Error: 740");
  EXPECT_EQ(d->written, (std::vector<uint32_t>{fat1 + 1}));

  d->written.clear();
  EXPECT_EQ(Code(part().fat.WriteFatTables(), &message), UNABLE_TO_WRITE_FAT2);  // still failing, still tried
  EXPECT_TRUE(d->written.empty());

  d->fail_writes.clear();
  part().fat.SetFatEntry(20, 0xFFFF);  // a change elsewhere: its sector goes with the pending one
  EXPECT_EQ(Code(part().fat.WriteFatTables(), &message), 0);
  EXPECT_EQ(message, "");
  EXPECT_EQ(d->written, (std::vector<uint32_t>{fat1, fat2, fat2 + 1}));
  d->written.clear();
  EXPECT_EQ(Code(part().fat.WriteFatTables(), &message), 0);
  EXPECT_TRUE(d->written.empty());

  // A failure in FAT1 alone, then retried with nothing else changed.
  part().fat.SetFatEntry(600, 0xFFFF);
  d->fail_writes = {fat1 + 2};
  EXPECT_EQ(Code(part().fat.WriteFatTables(), &message), UNABLE_TO_WRITE_FAT1);
  d->fail_writes.clear();
  d->written.clear();
  EXPECT_EQ(Code(part().fat.WriteFatTables(), &message), 0);
  EXPECT_EQ(d->written, (std::vector<uint32_t>{fat1 + 2}));
  Fat16Volume after = Fat16Volume::FromDisk(OnDisk(), 63);
  for (uint32_t c = 0; c < part().fat.FAT1().size(); ++c) {
    EXPECT_EQ(after.FatEntry(c, 0), part().fat.FAT1()[c]) << c;
    EXPECT_EQ(after.FatEntry(c, 1), part().fat.FAT1()[c]) << c;
  }
}

// Each run of pending sectors goes to the drive in one transfer; a sector that fails inside
// it must still be the only one missing, in order, with its own log line, and the load must
// still stop there.
TEST_F(FatTable, FailingSectorsInsideACopyAreReportedOneByOne) {
  Mount(Fat16Volume());
  const uint32_t fat1 = 63 + volume().reserved_sectors;
  const uint32_t fat2 = fat1 + volume().sectors_per_fat;
  const uint32_t last = fat2 + volume().sectors_per_fat - 1;
  FaultDevice* d = device();
  console().SetLogPath(dir_.File("test.log"));
  for (uint32_t i = 0; i < volume().sectors_per_fat; ++i) part().fat.SetFatEntry(static_cast<uint16_t>(i * 256 + 2), 0xFFF7);
  d->fail_writes = {fat1 + 1, fat1 + 3, last};
  std::string message;
  EXPECT_EQ(Code(part().fat.WriteFatTables(), &message), UNABLE_TO_WRITE_FAT2);
  EXPECT_EQ(message, "ERROR: FAT2 Write Error: 740");
  std::vector<uint32_t> expected;
  for (uint32_t s = fat1; s <= last; ++s) {
    if (!d->fail_writes.count(s)) expected.push_back(s);
  }
  EXPECT_EQ(d->written, expected);
  std::string log = ReadFile(dir_.File("test.log"));
  EXPECT_EQ(log, StrFormat("[WriteHardDriveSector] Unable To Write Sector: %u. Error: 5/740\n"
                           "[WriteHardDriveSector] Unable To Write Sector: %u. Error: 5/740\n"
                           "[WriteHardDriveSector] Unable To Write Sector: %u. Error: 5/740\n",
                           fat1 + 1, fat1 + 3, last));

  std::remove(dir_.File("test.log").c_str());
  console().SetLogPath(dir_.File("test.log"));
  part().fat.SetFatEntry(static_cast<uint16_t>((volume().sectors_per_fat - 1) * 256 + 3), 0xFFF7);
  d->fail_writes = {fat1 + volume().sectors_per_fat - 1};  // FAT1's last sector alone
  EXPECT_EQ(Code(part().fat.WriteFatTables(), &message), UNABLE_TO_WRITE_FAT1);
  EXPECT_EQ(message, "ERROR: FAT1 Write Error: 740");

  std::remove(dir_.File("test.log").c_str());
  console().SetLogPath(dir_.File("test.log"));
  d->fail_reads = {fat2 + 2, fat2 + 4};
  EXPECT_FALSE(part().fat.LoadFatTables());
  EXPECT_EQ(ReadFile(dir_.File("test.log")),
            StrFormat("[ReadHardDriveSector] Unable To Read Sector: %u. Error: 5/739\n", fat2 + 2));
  console().SetLogPath("NUL");
}

TEST_F(FatTable, FreeSpaceCountsFreeDataClustersOnly) {
  Fat16Volume v;
  for (uint32_t c = 2; c < v.ClusterLimit() - 10; ++c) v.SetFatEntry(c, 0xFFFF);
  Mount(v);
  EXPECT_EQ(part().fat.GetFreeSpace(), 20480u);
  part().fat.SetFatEntry(0, 0);  // the media and end markers never count
  part().fat.SetFatEntry(1, 0);
  EXPECT_EQ(part().fat.GetFreeSpace(), 20480u);
}

// The count goes four entries at a time; values with single bits at the lane edges, and
// volume ends that are not a multiple of four, must count exactly as entry by entry.
TEST_F(FatTable, FreeSpaceCountsEveryFreeEntryWhateverItsNeighbours) {
  Mount(Fat16Volume());
  const uint16_t values[] = {0x0000, 0x0001, 0x8000, 0x7FFF, 0x0100, 0xFFFF, 0x0002, 0x8001};
  uint32_t seed = 7;
  for (size_t c = 0; c < part().fat.FAT1().size(); ++c) {
    seed = seed * 1103515245u + 12345u;
    part().fat.SetFatEntry(static_cast<uint16_t>(c), values[(seed >> 16) % 8]);
  }
  const uint32_t limit = volume().ClusterLimit;
  for (uint32_t end : {limit, limit - 1, limit - 2, limit - 3, 7u, 6u, 3u, 2u}) {
    volume().ClusterLimit = end;
    uint32_t expected = 0;
    for (uint32_t c = 2; c < end; ++c) expected += part().fat.FAT1()[c] == 0;
    EXPECT_EQ(part().fat.GetFreeSpace(), expected * volume().BytesPerCluster) << end;
    const uint64_t free_bytes = part().fat.GetFreeSpace();
    for (uint64_t bytes : {uint64_t{0}, uint64_t{1}, free_bytes - 1, free_bytes, free_bytes + 1, free_bytes * 2 + 5})
      EXPECT_EQ(part().fat.FreeSpaceCovers(bytes), free_bytes >= bytes) << end << " " << bytes;
    // The search goes four entries at a time too.
    for (uint32_t start = 2; start <= end + 1; start += start < 40 ? 1 : 97) {
      uint32_t lowest = start;
      while (lowest < end && part().fat.FAT1()[lowest] != 0) ++lowest;
      EXPECT_EQ(part().fat.FindFreeCluster(start), lowest < end ? lowest : 0u) << end << " from " << start;
    }
  }
  volume().ClusterLimit = limit;
}

TEST_F(FatTable, ClusterChainDisplay) {
  Fat16Volume v;
  v.SetFatEntry(5, 6);
  v.SetFatEntry(6, 9);
  v.SetFatEntry(9, 0xFFFF);
  v.SetFatEntry(12, 13);  // 13 is free
  v.SetFatEntry(14, 15);
  v.SetFatEntry(15, 14);
  v.SetFatEntry(16, 0xFFF0);
  Mount(v);
  struct Case {
    uint16_t first;
    std::string shown;
  } cases[] = {
      {5, "0005  0006  0009  {END[FFFF]}\n"},
      {0, "No Space Allocated\n"},
      {12, "000C   {ERROR}[1]\n"},
      {16, " {ERROR}[4]\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    ShowClusterChain(part().fat, c.first);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.shown);
  }
  testing::internal::CaptureStdout();
  ShowClusterChain(part().fat, 14);
  std::string loop = testing::internal::GetCapturedStdout();
  EXPECT_NE(loop.find("{ERROR}[Chain Loops, Display Cut]\n"), std::string::npos);
}

TEST_F(FatTable, AFailedReloadRefusesEveryLaterWrite) {
  Mount(Fat16Volume());
  FaultDevice* d = device();
  EXPECT_TRUE(part().fat.ReloadFatTables());
  d->fail_reads = {63u + volume().reserved_sectors + 1u};
  EXPECT_FALSE(part().fat.ReloadFatTables());
  std::string message;
  EXPECT_NE(Code(part().fat.WriteFatTables(), &message), 0);
  alignas(512) uint8_t sector[512] = {};
  EXPECT_EQ(drive().WriteHardDriveSector(volume().FirstDataSector, sector), DISK_ERROR_WRITING_SECTOR);
  EXPECT_TRUE(d->written.empty());
}

}  // namespace
}  // namespace fixture
