/*
 * Drives file copies into and out of a FAT16 partition, deletes and renames, on disk images built
 * for the test. Most tests build a volume, mount it, call the engine, then check the result from
 * two sides: through the engine's own in-memory FAT and directory lookups, and through fsck and
 * mtools reading the image. The fault device between engine and image records the sectors written
 * and can fail chosen reads or writes, so tests can pin the order of writes and the state left by
 * an error. Faults are armed after mounting, because mounting itself needs the disk.
 */
#include "fat/file_transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fat/partition.h"
#include "disk/sector_io.h"
#include "engine_fixture.h"
#include "fat/directory.h"
#include "fat/fat_table.h"
#include "base/error_codes.h"
#include "support/fault_device.h"

namespace {

using fixture::Code;
using fixture::EngineTest;
using fixture::Fat16Volume;
using fixture::MarkDeleted;
using fixture::Pattern;
using fixture::ReadFile;
using fixture::WriteFile;
using fixture::kFirstSector;

// The chain from `first` in the in-memory FAT, up to its end mark.
std::vector<uint16_t> ChainOf(Partition& part, uint16_t first) {
  std::vector<uint16_t> chain;
  const uint32_t limit = part.volume.ClusterLimit;
  // The size test bounds the walk on a looping chain, which would otherwise never end. A start of
  // 0, as an empty file has, gives an empty vector, so a caller that uses back() needs a file with
  // data.
  for (uint16_t c = first; c >= 2 && c < limit && chain.size() <= limit; c = part.fat.FatLink(c)) chain.push_back(c);
  return chain;
}

// A missing name marks the test as failed but does not stop it. The caller then goes on with a
// blank entry, whose cluster and size make the following checks fail as well.
DirEntry EntryOf(Partition& part, uint16_t directory, const std::string& name) {
  std::optional<FoundEntry> found = FindFile(part, directory, name);
  EXPECT_TRUE(found) << name;
  return found ? found->entry : DirEntry{};
}

// ---- copies into the partition ---------------------------------------------------------

TEST_F(EngineTest, SizesAroundClusterBoundariesRoundTripThroughMtools) {
  Mount(Fat16Volume());
  const uint32_t bpc = volume().BytesPerCluster;
  // The sizes sit on both sides of a sector end and of a cluster end, where a rounding mistake
  // would take one cluster too many or too few, or cut off the last sector.
  const std::vector<uint32_t> sizes = {1, 511, 512, 513, bpc - 1, bpc, bpc + 1, 3 * bpc, 3 * bpc + 1};
  for (size_t i = 0; i < sizes.size(); ++i) {
    // The index seeds the pattern, so each file has its own contents and data that landed in
    // another file's clusters would show up.
    const std::string data = Pattern(sizes[i], static_cast<int>(i));
    const std::string name = "F" + std::to_string(i) + ".BIN";
    WriteFile(local(name), data);
    std::string message;
    uint32_t size = 0;
    ASSERT_EQ(Code(CopyLocalFileToFAT16(part(), local(name), "SYS:\\" + name, &size), &message), 0) << message;
    EXPECT_EQ(message, "");
    EXPECT_EQ(size, sizes[i]);
    DirEntry e = EntryOf(part(), ROOT_DIR_CLUSTER, name);
    EXPECT_EQ(e.size(), sizes[i]);
    EXPECT_EQ(e.attributes(), ATTR_ARCHIVE);
    // Bytes 12 to 21 of a directory entry lie between the attribute byte and the time of the last
    // write. The engine leaves them zero.
    EXPECT_TRUE(std::all_of(e.bytes.begin() + 12, e.bytes.begin() + 22, [](uint8_t b) { return b == 0; }));
    std::vector<uint16_t> chain = ChainOf(part(), e.first_cluster());
    // Rounded up to whole clusters: with 2048 bytes per cluster, 2048 bytes need (2048 + 2047) /
    // 2048 = 1 cluster and 2049 bytes need 2.
    EXPECT_EQ(chain.size(), (sizes[i] + bpc - 1) / bpc) << sizes[i];
    // The last cluster has to carry an end mark, or a reader would follow its link into clusters
    // that belong to no file or to another one.
    EXPECT_EQ(part().fat.FatLink(chain.back()), 0xFFFF);

    std::string out = local("out" + name);
    uint32_t out_size = 0;
    ASSERT_EQ(Code(CopyFileFromFAT16ToLocalHD(part(), "\\" + name, out, &out_size), &message), 0) << message;
    EXPECT_EQ(out_size, sizes[i]);
    EXPECT_EQ(ReadFile(out), data) << sizes[i];
  }
  // The copies out above used the engine's own reader, which could share a mistake with its
  // writer. Fsck and mtools read the same image independently.
  ExpectFsckClean();
  for (size_t i = 0; i < sizes.size(); ++i)
    EXPECT_EQ(Mcopy("\\F" + std::to_string(i) + ".BIN"), Pattern(sizes[i], static_cast<int>(i))) << sizes[i];

  // The fourth cluster of the 3 x BytesPerCluster + 1 file holds one byte, then zeros.
  Fat16Volume disk = OnDisk();
  uint16_t fourth = ChainOf(part(), EntryOf(part(), ROOT_DIR_CLUSTER, "F8.BIN").first_cluster()).back();
  const size_t at = disk.ClusterOffset(fourth);
  // The cast matters where char is signed: a byte of 0x80 or more would otherwise compare as a
  // positive number with a negative one.
  EXPECT_EQ(static_cast<char>(disk.bytes()[at]), Pattern(3 * bpc + 1, 8).back());
  // This covers the other 511 bytes of the sector that holds the last byte. The remaining sectors
  // of the cluster are not looked at.
  EXPECT_TRUE(std::all_of(disk.bytes().begin() + at + 1, disk.bytes().begin() + at + 512, [](uint8_t b) { return b == 0; }));
}

// A file without data takes no cluster: its entry has first cluster 0 and size 0, and neither a
// data sector nor a FAT sector is written.
TEST_F(EngineTest, AnEmptyFileIsOnlyAnEntry) {
  Mount(Fat16Volume());
  fixture::FaultDevice* device = this->device();
  WriteFile(local("empty"), "");
  std::string message;
  // Starts at a value the copy cannot produce here, so the 0 checked below must have been stored
  // by the call.
  uint32_t size = 99;
  ASSERT_EQ(Code(CopyLocalFileToFAT16(part(), local("empty"), "EMPTY.DAT", &size), &message), 0) << message;
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(device->written.size(), 1u);  // the directory sector
  DirEntry e = EntryOf(part(), ROOT_DIR_CLUSTER, "EMPTY.DAT");
  EXPECT_EQ(e.first_cluster(), 0);
  EXPECT_EQ(e.size(), 0u);
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\EMPTY.DAT"), "");
}

TEST_F(EngineTest, ClustersAreTakenLowestFreeFirstThenAscendingWithOneFatWriteBack) {
  Fat16Volume v;
  const uint32_t bpc = v.BytesPerCluster();
  v.AddFile("\\A.BIN", Pattern(bpc, 1));      // 2
  v.AddFile("\\B.BIN", Pattern(2 * bpc, 2));  // 3, 4
  v.AddFile("\\C.BIN", Pattern(bpc, 3));      // 5
  // Opens a hole at clusters 3 and 4, below cluster 5, which stays in use.
  MarkDeleted(v, "\\", "B.BIN");
  Mount(v);
  fixture::FaultDevice* device = this->device();
  // Three whole clusters and 100 bytes need four clusters: two fit in the hole, and the search
  // must then step over 5 to reach 6 and 7.
  const std::string data = Pattern(3 * bpc + 100, 4);
  WriteFile(local("new"), data);
  std::string message;
  ASSERT_EQ(Code(CopyLocalFileToFAT16(part(), local("new"), "\\NEW.BIN"), &message), 0) << message;
  EXPECT_EQ(ChainOf(part(), EntryOf(part(), ROOT_DIR_CLUSTER, "NEW.BIN").first_cluster()), (std::vector<uint16_t>{3, 4, 6, 7}));
  // Data sectors (3 whole clusters and one sector), the FAT sector of the chain in each copy
  // once, the entry.
  EXPECT_EQ(device->written.size(), 3 * volume().sectors_per_cluster + 1 + 2u + 1);
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\NEW.BIN"), data);
}

// The old file stays whole until the new one is complete: the new chain is written beside
// it, the new entry takes the old one's place in one sector write, and only then is the
// old chain freed. A stop at any moment leaves the old file or the new one.
TEST_F(EngineTest, ReplacingAFileKeepsTheOldOneUntilTheNewOneIsComplete) {
  Mount(Fat16Volume());
  const uint32_t bpc = volume().BytesPerCluster;
  WriteFile(local("old"), Pattern(3 * bpc, 1));
  WriteFile(local("new"), Pattern(bpc + 5, 2));
  std::string message;
  ASSERT_EQ(Code(CopyLocalFileToFAT16(part(), local("old"), "SYS:\\X.BIN"), &message), 0) << message;
  EXPECT_EQ(ChainOf(part(), EntryOf(part(), ROOT_DIR_CLUSTER, "X.BIN").first_cluster()), (std::vector<uint16_t>{2, 3, 4}));
  std::optional<FoundEntry> found = FindFile(part(), ROOT_DIR_CLUSTER, "X.BIN");
  ASSERT_TRUE(found);
  const uint32_t entry_sector = found->where.sector;
  // Taken while the old three clusters are still in use. The new file needs two, so the finished
  // replacement leaves one cluster more free than now.
  const uint32_t free_before = part().fat.GetFreeSpace();
  fixture::FaultDevice* device = this->device();
  // Drops the writes of the first copy, so that the sequence checked below belongs to the
  // replacement alone.
  device->written.clear();
  console().SetVerboseMode(true);
  testing::internal::CaptureStdout();
  ASSERT_EQ(Code(CopyLocalFileToFAT16(part(), local("new"), "SYS:\\X.BIN"), &message), 0) << message;
  std::string out = testing::internal::GetCapturedStdout();
  console().SetVerboseMode(false);
  const size_t deleted = out.find("[COPY] Existing Target File Deleted: SYS:\\X.BIN\n");
  // Must be checked apart from the next line: were the message missing, find would give npos, the
  // largest value, and the comparison there would still pass.
  EXPECT_NE(deleted, std::string::npos) << out;
  EXPECT_LT(out.find("Writing Cluster: 5...  Sect: "), deleted) << out;
  EXPECT_EQ(part().fat.GetFreeSpace(), free_before + bpc);
  // Clusters 2 to 4 were still taken when the new chain was chosen, so it starts at 5. Reusing 2
  // here would mean the old file had been freed too early.
  EXPECT_EQ(ChainOf(part(), EntryOf(part(), ROOT_DIR_CLUSTER, "X.BIN").first_cluster()), (std::vector<uint16_t>{5, 6}));

  // The data, then FAT sectors, then the entry's sector once, then FAT sectors only.
  const uint32_t fat_first = volume().PartitionStartSector + volume().reserved_sectors;
  // The range spans both copies of the FAT, which lie one behind the other after the reserved
  // sectors.
  auto is_fat = [&](uint32_t s) { return s >= fat_first && s < fat_first + 2u * volume().sectors_per_fat; };
  const std::vector<uint32_t>& w = device->written;
  auto entry_write = std::find(w.begin(), w.end(), entry_sector);
  ASSERT_NE(entry_write, w.end());
  // A single write of the entry's sector is what makes the switch atomic. Removing the old entry
  // and adding the new one in two writes would leave a moment with neither file on the disk.
  EXPECT_EQ(std::count(w.begin(), w.end(), entry_sector), 1);
  auto first_fat = std::find_if(w.begin(), w.end(), is_fat);
  // The distance to the first FAT write is the number of data sectors before it: a full cluster,
  // and one sector for the 5 bytes left over.
  EXPECT_EQ(first_fat - w.begin(), volume().sectors_per_cluster + 1);  // cluster 5 and one sector of 6
  EXPECT_TRUE(std::all_of(first_fat, entry_write, is_fat));
  // The check after this one is true for an empty range, so this one makes sure that the old chain
  // was really freed on disk after the entry was written.
  EXPECT_NE(entry_write + 1, w.end());
  EXPECT_TRUE(std::all_of(entry_write + 1, w.end(), is_fat));
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\X.BIN"), Pattern(bpc + 5, 2));
}

// The old chain is freed only after the new file is written; one that could not be freed
// whole must stop the copy first, or freeing it would run on into the new file's clusters.
TEST_F(EngineTest, AReplacedFileWhoseChainCannotBeFreedWholeStopsTheCopyBeforeAnyWrite) {
  // The damaged link is the one of cluster first + cluster, so with a first cluster of 2 an offset
  // of 1 changes the link of cluster 3. A link of 0 in the table stands for the file's own first
  // cluster, which is not known until the volume is built.
  struct Case {
    const char* what;
    uint32_t cluster;  // of the old file's chain, from its first
    uint16_t link;
  } cases[] = {
      {"runs into a free cluster", 1, 10},
      {"loops", 2, 0},  // back to the first
      {"reaches a bad cluster", 1, 0xFFF7},
      {"reaches entry 1", 1, 1},
      {"leaves the volume", 1, 0xFFEF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fat16Volume v;
    const uint32_t bpc = v.BytesPerCluster();
    const uint16_t first = v.AddFile("\\X.BIN", Pattern(3 * bpc, 1));
    // The cluster numbers written out in this test depend on the chain being 2, 3, 4.
    ASSERT_EQ(first, 2);
    v.SetFatEntry(first + c.cluster, c.link == 0 ? first : c.link);
    Mount(v);
    // In the first case cluster 3 links to 10, which is free now but would be the last cluster of
    // the new file. Freeing the old chain after the copy would then release part of the new file.
    WriteFile(local("new"), Pattern(6 * bpc, 2));  // would take clusters 5 to 10
    const uint32_t free_before = part().fat.GetFreeSpace();
    fixture::FaultDevice* device = this->device();
    std::string message;
    EXPECT_EQ(Code(CopyLocalFileToFAT16(part(), local("new"), "\\X.BIN"), &message), FAT_LINKAGE_ERROR);
    EXPECT_EQ(message, "Unable To Delete Existing Target File: \\X.BIN");
    // The damage must be found before the first data sector goes out. Together with the unchanged
    // free space and entry below, this shows that the old file is left exactly as it was.
    EXPECT_TRUE(device->written.empty());
    EXPECT_EQ(part().fat.GetFreeSpace(), free_before);
    EXPECT_EQ(EntryOf(part(), ROOT_DIR_CLUSTER, "X.BIN").first_cluster(), first);
  }
}

// A volume with exactly seven free clusters.
class FreeSpaceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Fat16Volume v;
    bpc_ = v.BytesPerCluster();
    // Cluster numbers run from 2 to ClusterLimit - 1, so there are ClusterLimit - 2 clusters.
    // Leaving out the 7 to stay free and the 3 of OLD.BIN gives the size of the filler: with a
    // limit of 20 it would take 8 clusters, 2 to 9, OLD.BIN 10 to 12, and 13 to 19 would be free.
    fixture::AddContiguousFile(v, "FILL.BIN", std::string((v.ClusterLimit() - 2 - 7 - 3) * bpc_, 'f'), 2);
    v.AddFile("\\OLD.BIN", Pattern(3 * bpc_, 9));
    Mount(v);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a volume with
    // another amount of free space.
    ASSERT_EQ(part().fat.GetFreeSpace(), 7 * bpc_);
  }
  uint32_t bpc_ = 0;
};

TEST_F(FreeSpaceTest, AFileAsLargeAsTheFreeSpaceFitsAndOneByteMoreDoesNot) {
  const uint32_t free_bytes = 7 * bpc_;
  // One byte over seven clusters needs an eighth. The message reports bytes, while the space is
  // handed out in whole clusters.
  WriteFile(local("big"), Pattern(free_bytes + 1, 1));
  std::string message;
  uint32_t size = 0;
  EXPECT_EQ(Code(CopyLocalFileToFAT16(part(), local("big"), "SYS:\\BIG.BIN", &size), &message), DISK_ERROR_DISK_FULL);
  EXPECT_EQ(message, "Not Enough Disk Space To Write Target File: SYS:\\BIG.BIN\n  FileSize: " +
                         std::to_string(free_bytes + 1) + ", Free Space: " + std::to_string(free_bytes));
  // The size of the source is reported even though nothing was copied.
  EXPECT_EQ(size, free_bytes + 1);
  EXPECT_EQ(fixture::FileAt(part(), ROOT_DIR_CLUSTER, "BIG.BIN"), fixture::kNone);

  // The same local name is reused with one byte less, which fills the volume to its last cluster.
  WriteFile(local("big"), Pattern(free_bytes, 1));
  ASSERT_EQ(Code(CopyLocalFileToFAT16(part(), local("big"), "SYS:\\BIG.BIN"), &message), 0) << message;
  EXPECT_EQ(part().fat.GetFreeSpace(), 0u);
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\BIG.BIN"), Pattern(free_bytes, 1));
}

TEST_F(FreeSpaceTest, AReplacementNeedsRoomBesideTheOldFile) {
  // Would fit once OLD.BIN's three clusters were free, but the check comes first.
  WriteFile(local("new"), Pattern(8 * bpc_, 2));
  std::string message;
  // The new file needs 8 clusters and 7 are free; with OLD.BIN's 3 there would be 10. Counting
  // those would mean giving up the old file before the new one is complete, so the copy is refused
  // and OLD.BIN stays readable.
  EXPECT_EQ(Code(CopyLocalFileToFAT16(part(), local("new"), "\\OLD.BIN"), &message), DISK_ERROR_DISK_FULL);
  EXPECT_EQ(Mcopy("\\OLD.BIN"), Pattern(3 * bpc_, 9));
  ExpectFsckClean();
}

TEST_F(EngineTest, CopyInFailures) {
  Fat16Volume v;
  v.AddDirectory("\\DIR");
  Mount(v);
  WriteFile(local("src"), "data");
  std::filesystem::create_directory(local("folder"));  // a folder is not a readable file
  // Neither a FIFO (its open would wait for a writer for ever), a device (that never ends)
  // nor a /proc file (size 0, whatever it holds) is read.
  ASSERT_EQ(mkfifo(local("fifo").c_str(), 0600), 0);
  // The table mixes errors of the local source, which must be found before it is opened for
  // reading, with errors of the target path: a missing directory, a path with no usable file name,
  // and a name that a directory already holds. Messages quote the path as the caller gave it.
  struct Case {
    std::string local;
    std::string target;
    int code;
    std::string message;
  } cases[] = {
      {local("missing"), "\\A.TXT", DISK_ERROR_LOCATING_FILE, "Unable To Locate Source File: " + local("missing")},
      {local("folder"), "\\A.TXT", DISK_ERROR_OPENING_FILE, "Not A Regular File, Not Copied: " + local("folder")},
      {local("fifo"), "\\A.TXT", DISK_ERROR_OPENING_FILE, "Not A Regular File, Not Copied: " + local("fifo")},
      {"/dev/zero", "\\A.TXT", DISK_ERROR_OPENING_FILE, "Not A Regular File, Not Copied: /dev/zero"},
      {"/proc/self/status", "\\A.TXT", DISK_ERROR_OPENING_FILE, "Not A Regular File, Not Copied: /proc/self/status"},
      {local("src"), "\\NOSUCH\\A.TXT", DISK_ERROR_LOCATING_DIR, "Unable To Locate Target Directory: \\NOSUCH\\"},
      {local("src"), "SYS:\\", INVALID_FILENAME_PARAMETER, "Invalid Filename: SYS:\\"},
      {local("src"), "\\DIR\\..", INVALID_FILENAME_PARAMETER, "Invalid Filename: \\DIR\\.."},
      {local("src"), "\\DIR", DIR_ALREADY_EXISTS, "A Directory By That Name Already Exists: \\DIR"},
  };
  const uint32_t free_before = part().fat.GetFreeSpace();
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(Code(CopyLocalFileToFAT16(part(), c.local, c.target), &message), c.code) << c.target;
    EXPECT_EQ(message, c.message);
  }
  // Checked once after the loop: a cluster kept by one of the failed copies would still be missing
  // here.
  EXPECT_EQ(part().fat.GetFreeSpace(), free_before);
  ExpectFsckClean();
}

TEST_F(EngineTest, AFailedEntryGivesTheNewChainBack) {
  Fat16Volume v;
  // The files are empty so that they use up root entries without using clusters. The copy then has
  // room for its data and fails at the last step, when it needs an entry.
  for (int i = 0; i < 511; ++i) v.AddFile("\\F" + std::to_string(i) + ".TXT", "");
  Mount(v);
  WriteFile(local("src"), Pattern(3 * volume().BytesPerCluster, 1));
  const uint32_t free_before = part().fat.GetFreeSpace();
  std::string message;
  EXPECT_EQ(Code(CopyLocalFileToFAT16(part(), local("src"), "\\NEW.BIN"), &message), ROOT_DIR_NO_FREE_DIR_ENTRIES);
  EXPECT_EQ(message, "Root Directory Is Full");
  // The three clusters were already chained when the entry failed. Without being freed again they
  // would stay allocated with no entry pointing to them, which fsck reports as lost clusters.
  EXPECT_EQ(part().fat.GetFreeSpace(), free_before);
  ExpectFsckClean();
}

TEST_F(EngineTest, ClusterWriterArguments) {
  Mount(Fat16Volume());
  fixture::FaultDevice* device = this->device();
  std::string message;
  EXPECT_EQ(Code(CopyLocalFileStartingAtCluster(part(), "", 2), &message), NULL_POINTER_PARAMETER);
  EXPECT_EQ(message, "Programmer Error, File Name NULL\n");
  EXPECT_EQ(Code(CopyLocalFileStartingAtCluster(part(), local("missing"), 2), &message), DISK_ERROR_OPENING_FILE);
  EXPECT_EQ(message, "Unable To Open Source File: " + local("missing"));
  WriteFile(local("empty"), "");
  // A start value other than 0 shows that the count is stored for an empty file too.
  uint32_t written = 7;
  EXPECT_EQ(Code(CopyLocalFileStartingAtCluster(part(), local("empty"), 2, &written), &message), 0);
  EXPECT_EQ(written, 0u);
  // Covers the three calls together: the bad arguments and the empty file reach the disk with no
  // write at all.
  EXPECT_EQ(device->written.size(), 0u);
}

TEST_F(EngineTest, LocalNamesInDosFormGoThroughTheDriveRoot) {
  Mount(Fat16Volume());
  // The variable belongs to the whole process and names the folder that stands for the local
  // drive's root.
  setenv("DRIVE_ROOT", dir_.path().c_str(), 1);
  WriteFile(local("source.txt"), "dos form");
  std::string message;
  // SOURCE.TXT must find source.txt, so existing names are matched without regard to case. A
  // failure here is not fatal, which lets the test reach the unsetenv below rather than leak the
  // setting into later tests.
  EXPECT_EQ(Code(CopyLocalFileToFAT16(part(), "C:\\SOURCE.TXT", "\\S.TXT"), &message), 0) << message;
  // A lower-case drive letter and a forward slash are accepted as well, and a file that does not
  // exist yet is created with the case given.
  EXPECT_EQ(Code(CopyFileFromFAT16ToLocalHD(part(), "\\S.TXT", "c:/Copy.Txt"), &message), 0) << message;
  unsetenv("DRIVE_ROOT");
  EXPECT_EQ(ReadFile(local("Copy.Txt")), "dos form");
  ExpectFsckClean();
}

// ---- faults while copying in ----------------------------------------------------------------

TEST_F(EngineTest, AFailedCopyReloadsTheTables) {
  Mount(Fat16Volume());
  const uint32_t bpc = volume().BytesPerCluster;
  WriteFile(local("src"), Pattern(3 * bpc, 1));
  // The FAT as it is on disk, since nothing has been changed yet. After the failed copy both
  // in-memory copies must equal it again.
  const std::vector<uint16_t> fat = part().fat.FAT1();
  const uint32_t free_before = part().fat.GetFreeSpace();
  fixture::FaultDevice* device = this->device();
  // On this empty volume the file takes clusters 2, 3 and 4, so the fault strikes after one
  // cluster is written and before the chain is finished.
  device->fail_writes = {part().fat.GetSectorOfCluster(3)};
  std::string message;
  EXPECT_EQ(Code(CopyLocalFileToFAT16(part(), local("src"), "\\NEW.BIN"), &message), DISK_ERROR_WRITING_FILE);
  EXPECT_EQ(message, "Error Writing Target File");
  EXPECT_EQ(part().fat.FAT1(), fat);
  EXPECT_EQ(part().fat.FAT2(), fat);
  EXPECT_EQ(part().fat.GetFreeSpace(), free_before);
  EXPECT_EQ(fixture::FileAt(part(), ROOT_DIR_CLUSTER, "NEW.BIN"), fixture::kNone);
  // The reload worked, so memory agrees with the disk again and writing may go on. The next test
  // shows the other outcome.
  EXPECT_FALSE(drive().WritesRefused());
  ExpectFsckClean();
}

TEST_F(EngineTest, AFailedReloadRefusesEveryLaterWrite) {
  Fat16Volume v;
  v.AddFile("\\KEEP.TXT", "keep");
  Mount(v);
  WriteFile(local("src"), Pattern(2 * volume().BytesPerCluster, 1));
  fixture::FaultDevice* device = this->device();
  // KEEP.TXT holds cluster 2, so cluster 3 is the first one of the new file and its first sector
  // fails.
  device->fail_writes = {part().fat.GetSectorOfCluster(3)};
  // This is the first sector of the FAT. It is made unreadable after mounting, so that the reload
  // that follows the write error fails too.
  device->fail_reads = {volume().PartitionStartSector + volume().reserved_sectors};
  std::string message;
  EXPECT_EQ(Code(CopyLocalFileToFAT16(part(), local("src"), "\\NEW.BIN"), &message), DISK_ERROR_WRITING_FILE);
  EXPECT_TRUE(drive().WritesRefused());
  // The directory sector is not among the failing ones: the delete is turned down because the
  // drive refuses writes. With tables in memory that may not match the disk, a write could damage
  // files that are still whole.
  EXPECT_EQ(Code(DeleteFAT16File(part(), "\\KEEP.TXT"), &message), UNABLE_TO_WRITE_DIRECTORY);
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\KEEP.TXT"), "keep");
}

// What a copy into the partition leaves behind under injected write faults.
struct CopyInTrace {
  int code = 0;
  std::string message;
  std::vector<uint32_t> written;
  // The contents of the log file, or empty when the copy never created one.
  std::string log;
  // The bytes of the whole disk image after the copy, so a difference anywhere on the disk is
  // seen.
  std::vector<uint8_t> image;
};

// A volume whose free space is broken up, so that a file's chain is cut into several runs:
// clusters 5 and 9 belong to other files.
Fat16Volume FragmentedVolume() {
  Fat16Volume v;
  // On an empty volume the clusters are handed out from 2 upwards, one per file, so each file's
  // number is also the number of its cluster.
  for (int c = 2; c <= 9; ++c) v.AddFile("\\F" + std::to_string(c), "one cluster");
  for (int c = 2; c <= 9; ++c) {
    if (c != 5 && c != 9) MarkDeleted(v, "\\", "F" + std::to_string(c));
  }
  return v;
}

class CopyInRuns : public EngineTest {
 protected:
  // Copies `data` in with the faults armed; traced copies write one sector per call, as the
  // cluster writer always did, untraced ones write runs.
  CopyInTrace Copy(const std::string& data, const std::set<uint32_t>& failing, bool traced) {
    CopyInTrace t;
    // Every copy starts from a freshly built volume. Without this the second copy of a pair would
    // find NEW.BIN or damage left by the first, and the traces could not be compared.
    Mount(FragmentedVolume());
    WriteFile(local("src"), data);
    fixture::FaultDevice* device = this->device();
    device->fail_writes = failing;
    const std::string log = local(traced ? "traced.log" : "runs.log");
    // The same log name is used for every case, so lines of an earlier case have to go first.
    std::remove(log.c_str());
    console().SetLogPath(log);
    // Verbose mode is the switch between the two writers here, since a traced copy goes sector by
    // sector.
    console().SetVerboseMode(traced);
    // The trace on standard output differs between the two modes by design, so it is captured and
    // thrown away.
    testing::internal::CaptureStdout();
    t.code = Code(CopyLocalFileToFAT16(part(), local("src"), "\\NEW.BIN"), &t.message);
    testing::internal::GetCapturedStdout();
    console().SetVerboseMode(false);
    // Detaches the log before it is read, so that later messages do not end up in it.
    console().SetLogPath("NUL");
    t.written = device->written;
    t.log = fixture::FileExists(log) ? ReadFile(log) : "";
    t.image = fixture::ReadBytes(image());
    // The two copies run seconds apart: their entries may differ in the time stamp alone.
    const std::string name = "NEW     BIN";
    // Looks for the entry in its on-disk form, the name padded to eight characters and followed by
    // the extension. If the copy failed before writing an entry, the search finds nothing and the
    // image stays as it is.
    auto at = std::search(t.image.begin(), t.image.end(), name.begin(), name.end());
    // Four bytes cover the two-byte time and the two-byte date next to it.
    if (at != t.image.end()) std::fill_n(at + fatfmt::DIR_TIME, 4, 0);
    return t;
  }
};

TEST_F(CopyInRuns, FailingSectorsLeaveWhatTheSectorAtATimeWriterLeaves) {
  // This mount supplies the geometry for the sector numbers in the table. Copy mounts the same
  // layout again, so the numbers still fit.
  Mount(FragmentedVolume());
  const uint32_t spc = volume().sectors_per_cluster;
  const uint32_t bpc = volume().BytesPerCluster;
  auto sector = [this](uint32_t cluster, uint32_t i) { return part().fat.GetSectorOfCluster(cluster) + i; };
  // The chain of a 9.5-cluster file: 2 3 4 | 6 7 8 | 10 11 12 13 (the last one partial).
  const std::string data = Pattern(9 * bpc + bpc / 2 + 100, 7);
  // The faults are placed where a writer of runs could go wrong: at the start of a run, inside it,
  // at a cluster's end, in two separate runs, and two in a row. The last data cluster holds half a
  // cluster and 100 bytes; with 4 sectors of 512 bytes that is 1124 bytes in 3 sectors, so its
  // sector 1 carries data.
  struct Case {
    const char* what;
    std::set<uint32_t> failing;
  } cases[] = {
      {"no fault", {}},
      {"inside the first run", {sector(3, 1)}},
      {"first sector of a run", {sector(6, 0)}},
      {"last sector of a cluster", {sector(7, spc - 1)}},
      {"in two runs", {sector(2, 2), sector(11, 0)}},
      {"twice in one cluster", {sector(10, 1), sector(10, 2)}},
      {"in the partial last cluster", {sector(13, 1)}},
      {"the FAT after the data", {volume().PartitionStartSector + volume().reserved_sectors}},  // the chain's sector
  };
  // The table names sectors up to index 2 of a cluster, and its last sector separately. Four
  // sectors keep these positions apart.
  ASSERT_GE(spc, 4u);
  for (const Case& c : cases) {
    CopyInTrace runs = Copy(data, c.failing, false);
    CopyInTrace traced = Copy(data, c.failing, true);
    EXPECT_EQ(runs.code, traced.code) << c.what;
    EXPECT_EQ(runs.message, traced.message) << c.what;
    // Compares the sequence of sectors, not just their number, so a run must skip or repeat
    // exactly what the single-sector writer does around a fault.
    EXPECT_EQ(runs.written, traced.written) << c.what;
    EXPECT_EQ(runs.log, traced.log) << c.what;
    // Written as a comparison inside EXPECT_TRUE because EXPECT_EQ would print both images on a
    // mismatch.
    EXPECT_TRUE(runs.image == traced.image) << c.what;
    // Guards against faults that miss: a sector the copy never writes would leave both traces
    // equal and prove nothing.
    EXPECT_EQ(runs.code != 0, !c.failing.empty()) << c.what;
  }
  // The loop ends with a failing case, so a copy without faults is made last to give mtools and
  // fsck a complete file to read.
  CopyInTrace clean = Copy(data, {}, false);
  EXPECT_EQ(Mcopy("\\NEW.BIN"), data);
  ExpectFsckClean();
}

// ---- copies out of the partition -----------------------------------------------------------

TEST_F(EngineTest, CopyOutStopsAtTheSizeAndReadsNoFurther) {
  Fat16Volume v;
  const std::string d700 = Pattern(700, 1), d1024 = Pattern(1024, 2);
  uint16_t c700 = v.AddFile("\\A700.BIN", d700);
  uint16_t c1024 = v.AddFile("\\A1024.BIN", d1024);
  // Stale bytes after each file's end in its cluster.
  for (auto [c, size] : {std::pair<uint16_t, size_t>{c700, 700}, {c1024, 1024}})
    std::fill_n(v.bytes().begin() + static_cast<std::ptrdiff_t>(v.ClusterOffset(c) + size), v.BytesPerCluster() - size,
                0xEE);
  Mount(v);
  fixture::FaultDevice* device = this->device();
  // The third sectors hold nothing of either file: a read of them would fail.
  device->fail_reads = {part().fat.GetSectorOfCluster(c700) + 2, part().fat.GetSectorOfCluster(c1024) + 2};
  std::string message;
  uint32_t size = 0;
  ASSERT_EQ(Code(CopyFileFromFAT16ToLocalHD(part(), "A700.BIN", local("a700"), &size), &message), 0) << message;
  EXPECT_EQ(size, 700u);
  EXPECT_EQ(ReadFile(local("a700")), d700);
  // A name without a leading backslash, with or without the drive prefix, is looked up in the
  // current directory, here the root.
  ASSERT_EQ(Code(CopyFileFromFAT16ToLocalHD(part(), "SYS:A1024.BIN", local("a1024"), &size), &message), 0) << message;
  EXPECT_EQ(size, 1024u);
  EXPECT_EQ(ReadFile(local("a1024")), d1024);
}

TEST_F(EngineTest, CopyOutOfA40MillionByteFile) {
  fixture::Fat16Geometry g;
  // Clusters of 16 sectors hold 8192 bytes, so 40,000,000 bytes need 4,883 of them. Their links
  // spread over some 20 sectors of the FAT, and 90,000 sectors give about 5,600 clusters, enough
  // to count as FAT16.
  g.sectorsPerCluster = 16;
  g.totalSectors = 90000;
  Fat16Volume v(g);
  const std::string data = Pattern(40000000, 3);
  fixture::AddContiguousFile(v, "BIG.BIN", data, 2);
  Mount(v);
  std::string message;
  uint32_t size = 0;
  ASSERT_EQ(Code(CopyFileFromFAT16ToLocalHD(part(), "\\BIG.BIN", local("big"), &size), &message), 0) << message;
  EXPECT_EQ(size, 40000000u);
  EXPECT_TRUE(ReadFile(local("big")) == data);
}

TEST_F(EngineTest, CopyOutFailures) {
  Fat16Volume v;
  v.AddFile("\\A700.BIN", Pattern(700, 1));
  v.AddFile("\\A1024.BIN", Pattern(1024, 1));
  v.AddFile("\\EMPTY.TXT", "");
  Mount(v);
  WriteFile(local("stale"), "stale contents");
  // Linux's /dev/full accepts an open and fails writes with errno 28, no space left, so it tests
  // write errors without filling a disk. The two sizes reach two different messages: 1024 bytes
  // are whole sectors and end in number 1, 700 bytes have a partial last sector and end in number
  // 2.
  struct Case {
    std::string source;
    std::string target;
    int code;
    std::string message;
  } cases[] = {
      {"\\NOSUCH\\A.TXT", local("x"), DISK_ERROR_LOCATING_DIR, "Unable To Locate Source Directory: \\NOSUCH\\"},
      {"\\NOSUCH.TXT", local("x"), DISK_ERROR_LOCATING_FILE, "Unable To Locate Source FAT16 File: NOSUCH.TXT"},
      {"\\A700.BIN", local("no/such/x"), DISK_ERROR_CREATING_FILE,
       "Unable To Create Local Target File: " + local("no/such/x")},
      {"\\A1024.BIN", "/dev/full", DISK_ERROR_WRITING_FILE,
       "[_CopyFileFromFAT16ToLocalHD,1]File Write Error (errno=28): /dev/full, Sector: "},
      {"\\A700.BIN", "/dev/full", DISK_ERROR_WRITING_FILE,
       "[_CopyFileFromFAT16ToLocalHD,2]File Write Error (errno=28): /dev/full"},
      {"\\EMPTY.TXT", local("stale"), 0, ""},
  };
  for (const Case& c : cases) {
    std::string message;
    uint32_t size = 5;
    EXPECT_EQ(Code(CopyFileFromFAT16ToLocalHD(part(), c.source, c.target, &size), &message), c.code) << c.source;
    // Compares the beginning alone, because the first write error goes on with a sector number
    // that the table does not spell out.
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.source;
    // After a write error the size is left open here. In the other cases the 5 must have been
    // replaced by 0.
    if (c.code != DISK_ERROR_WRITING_FILE) {
      EXPECT_EQ(size, 0u) << c.source;
    }
  }
  // The source is looked up before the local file is created, so a wrong source name leaves no
  // empty file behind.
  EXPECT_FALSE(fixture::FileExists(local("x")));
  // Copying an empty file still creates the target anew, which empties one that already had
  // contents.
  EXPECT_EQ(ReadFile(local("stale")), "");
}

TEST_F(EngineTest, AnUnreadableSectorEndsTheCopyOutWithoutStaleData) {
  Fat16Volume v;
  const std::string data = Pattern(1500, 4);
  uint16_t first = v.AddFile("\\A.BIN", data);
  v.AddFile("\\B.BIN", Pattern(1500, 5));
  Mount(v);
  std::string message;
  // With B's bytes left in the buffer, a copy that ignored the read error would write them into
  // A's second sector instead of stopping.
  ASSERT_EQ(Code(CopyFileFromFAT16ToLocalHD(part(), "\\B.BIN", local("b")), &message), 0);  // leaves B in pool buffer 5
  fixture::FaultDevice* device = this->device();
  device->fail_reads = {part().fat.GetSectorOfCluster(first) + 1};
  EXPECT_EQ(Code(CopyFileFromFAT16ToLocalHD(part(), "\\A.BIN", local("a")), &message), DISK_ERROR_READING_SECTOR);
  EXPECT_EQ(message, "Unable To Read/Load Hard Drive Sector: " + std::to_string(part().fat.GetSectorOfCluster(first) + 1));
  // Sector 0 was good and is kept. Sector 1 failed, so the local file ends after 512 bytes, with
  // no filler for the rest.
  EXPECT_EQ(ReadFile(local("a")), data.substr(0, 512));
}

// The copy out reads runs of consecutive sectors and writes the local file in large pieces;
// an unreadable sector deep in a fragmented file must still end it exactly there.
TEST_F(EngineTest, AnUnreadableSectorInALaterPieceEndsTheCopyOutThere) {
  Mount(FragmentedVolume());
  const std::string data = Pattern(3 * 1024 * 1024 + 300, 8);
  WriteFile(local("src"), data);
  std::string message;
  ASSERT_EQ(Code(CopyLocalFileToFAT16(part(), local("src"), "\\BIG.BIN"), &message), 0) << message;
  ASSERT_EQ(Code(CopyFileFromFAT16ToLocalHD(part(), "\\BIG.BIN", local("whole")), &message), 0) << message;
  EXPECT_TRUE(ReadFile(local("whole")) == data);  // across the holes at clusters 5 and 9

  const std::vector<uint16_t> chain = ChainOf(part(), EntryOf(part(), ROOT_DIR_CLUSTER, "BIG.BIN").first_cluster());
  const uint32_t spc = volume().sectors_per_cluster;
  const uint32_t k = 1280 * spc + 2;  // 0-based sector of the file, past 2.5 MiB
  // With 4 sectors per cluster k is 5122: k / 4 = 1280 picks the cluster from the chain and k % 4
  // = 2 the sector in it. Going through the chain is needed because the holes at 5 and 9 shift the
  // cluster numbers.
  const uint32_t bad = part().fat.GetSectorOfCluster(chain[k / spc]) + k % spc;
  fixture::FaultDevice* device = this->device();
  // Two more bad sectors lie further on. Neither may show in the message or the log, or the copy
  // would have read or reported beyond the point where it ends.
  device->fail_reads = {bad, bad + 1, part().fat.GetSectorOfCluster(chain.back())};
  console().SetLogPath(local("out.log"));
  EXPECT_EQ(Code(CopyFileFromFAT16ToLocalHD(part(), "\\BIG.BIN", local("part")), &message), DISK_ERROR_READING_SECTOR);
  console().SetLogPath("NUL");
  EXPECT_EQ(message, "Unable To Read/Load Hard Drive Sector: " + std::to_string(bad));
  // The k sectors before the bad one must be there in full, 5122 * 512 = 2,622,464 bytes, even
  // though the local file is written in larger pieces.
  EXPECT_TRUE(ReadFile(local("part")) == data.substr(0, size_t{k} * 512));
  // The log must hold this one line: a run that fails and is then tried again sector by sector may
  // not report the error twice.
  EXPECT_EQ(ReadFile(local("out.log")),
            "[ReadHardDriveSector] Unable To Read Sector: " + std::to_string(bad) + ". Error: 5/739\n");
}

TEST_F(EngineTest, ALoopingFileChainEndsTheCopyOut) {
  Fat16Volume v;
  const uint32_t bpc = v.BytesPerCluster();
  uint16_t first = v.AddFile("\\LOOP.BIN", Pattern(3 * bpc, 6));
  // Sends the third and last cluster back to the first.
  v.SetFatEntry(first + 2, first);
  const size_t at = v.DirEntryOffset("\\", *v.FindEntry("\\", "LOOP.BIN"));
  // Offset 28 of an entry is the file size. With 5 clusters claimed and 3 in the chain, the copy
  // has to go past the third cluster and so meets the loop; with the true size it would stop
  // before following that link.
  fixture::Store32(v.bytes(), at + 28, 5 * bpc);
  Mount(v);
  testing::internal::CaptureStdout();
  std::string message;
  EXPECT_EQ(Code(CopyFileFromFAT16ToLocalHD(part(), "\\LOOP.BIN", local("loop")), &message), FAT_LINKAGE_ERROR);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(message, "Cluster Chain Loops, Local File Incomplete: " + local("loop"));
  // The three clusters appear once, so the loop is noticed before the first cluster is copied a
  // second time.
  EXPECT_EQ(ReadFile(local("loop")), Pattern(3 * bpc, 6));
}

// Sectors wait in a piece before they reach the local file; a chain step that stops the
// run must find every sector before it already written, as a sector-at-a-time copy would.
TEST_F(EngineTest, AnInvalidLinkStopsTheCopyOutAfterEverythingBeforeItIsWritten) {
  Fat16Volume v;
  const uint32_t bpc = v.BytesPerCluster();
  const std::string data = Pattern(1500 * bpc, 9);
  fixture::AddContiguousFile(v, "BIG.BIN", data, 2);
  v.SetFatEntry(2 + 1000, 0);  // the 1,001st cluster links to cluster 0
  Mount(v);
  std::string message;
  EXPECT_NE(Code(CopyFileFromFAT16ToLocalHD(part(), "\\BIG.BIN", local("big")), &message), 0);
  // The call's own result only has to be an error. The precise reason is taken from the drive,
  // which keeps the code it stopped with.
  EXPECT_EQ(drive().StopCode(), INVALID_CLUSTER_IN_REQUEST);
  // Cluster 2 + 1000 still belongs to the file, and its data comes before its bad link is
  // followed. That makes 1001 clusters, or 2,050,048 bytes at 2048 each.
  EXPECT_TRUE(ReadFile(local("big")) == data.substr(0, 1001 * size_t{bpc}));
}

TEST_F(EngineTest, AFileStartingOutsideTheVolumeStopsWith763) {
  Fat16Volume v;
  v.AddFile("\\A.BIN", "abc");
  const size_t at = v.DirEntryOffset("\\", *v.FindEntry("\\", "A.BIN"));
  // Offset 26 of an entry is its first cluster, so the very first step of the copy already leaves
  // the volume.
  fixture::Store16(v.bytes(), at + 26, 0xF000);
  Mount(v);
  std::string message;
  EXPECT_NE(Code(CopyFileFromFAT16ToLocalHD(part(), "\\A.BIN", local("a")), &message), 0);
  EXPECT_EQ(drive().StopCode(), INVALID_CLUSTER_IN_REQUEST);
}

// ---- deleting and renaming ----------------------------------------------------------------

TEST_F(EngineTest, DeleteFiles) {
  Fat16Volume v;
  v.AddDirectory("\\DIAGS");
  v.AddFile("\\DIAGS\\A.TXT", Pattern(5000, 1));
  v.AddFile("\\RO.SYS", "r", ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM);
  v.AddFile("\\EMPTY.TXT", "");
  v.AddFile("\\KEEP.TXT", "keep");
  Mount(v);
  // These run before any file is deleted. A path that names a directory or the volume label gives
  // the same error as a name that does not exist, so neither can be removed by this call.
  struct Case {
    const char* path;
    int code;
    const char* message;
  } failures[] = {
      {"\\NOSUCH\\X.TXT", DIR_PATH_NOT_FOUND, "Directory/Path Not Found: \\NOSUCH\\"},
      {"\\X.TXT", FILE_NOT_FOUND, "File Not Found: \\X.TXT"},
      {"SYS:\\DIAGS", FILE_NOT_FOUND, "File Not Found: SYS:\\DIAGS"},  // never a directory
      {"FIXTURE", FILE_NOT_FOUND, "File Not Found: FIXTURE"},          // nor the label
  };
  for (const Case& c : failures) {
    std::string message;
    EXPECT_EQ(Code(DeleteFAT16File(part(), c.path), &message), c.code) << c.path;
    EXPECT_EQ(message, c.message);
  }
  const uint32_t free_before = part().fat.GetFreeSpace();
  part().current.path = "\\diags";
  // The path and the cluster of the current directory describe the same place and are set
  // together. SYS:A.TXT has no backslash after the drive, so it is looked up in DIAGS.
  part().current.cluster = static_cast<uint16_t>(fixture::SubdirectoryAt(part(), ROOT_DIR_CLUSTER, "DIAGS"));
  std::string message;
  EXPECT_EQ(Code(DeleteFAT16File(part(), "SYS:A.TXT"), &message), 0) << message;
  // 5000 bytes at 2048 per cluster take 3 clusters, and all three come back.
  EXPECT_EQ(part().fat.GetFreeSpace(), free_before + 3 * volume().BytesPerCluster);
  // The read-only, hidden and system attributes do not keep a file from being deleted.
  EXPECT_EQ(Code(DeleteFAT16File(part(), "\\RO.SYS"), &message), 0) << message;
  EXPECT_EQ(Code(DeleteFAT16File(part(), "\\EMPTY.TXT"), &message), 0) << message;
  ExpectFsckClean();
  // The -a option makes mdir list hidden files. Without it RO.SYS would be missing from the output
  // whether or not it had been deleted.
  fixture::ToolResult mdir = fixture::Mdir(image(), kFirstSector, "\\", {"-a", "-b"});
  EXPECT_EQ(mdir.output.find("RO.SYS"), std::string::npos) << mdir.output;
  EXPECT_EQ(mdir.output.find("EMPTY.TXT"), std::string::npos) << mdir.output;
  EXPECT_NE(mdir.output.find("KEEP.TXT"), std::string::npos) << mdir.output;
  EXPECT_EQ(fixture::Mdir(image(), kFirstSector, "\\DIAGS", {"-b"}).output.find("A.TXT"), std::string::npos);
}

TEST_F(EngineTest, AFileWhoseEntryCannotBeWrittenStaysIntact) {
  Fat16Volume v;
  v.AddFile("\\A.TXT", Pattern(5000, 1));
  Mount(v);
  const std::vector<uint16_t> fat = part().fat.FAT1();
  fixture::FaultDevice* device = this->device();
  // A.TXT's entry lies in the first sector of the root directory, so marking it deleted is the
  // write that fails.
  device->fail_writes = {volume().RootDirSector};
  std::string message;
  EXPECT_EQ(Code(DeleteFAT16File(part(), "\\A.TXT"), &message), UNABLE_TO_WRITE_DIRECTORY);
  EXPECT_EQ(message, "Unable To Write Changed Sector Back To The Drive, Error: 740");
  // The entry has to be written before the chain is freed. In the other order this fault would
  // leave an entry pointing to clusters already marked free, ready to be given to another file.
  EXPECT_EQ(part().fat.FAT1(), fat);
  EXPECT_EQ(Mcopy("\\A.TXT"), Pattern(5000, 1));
  ExpectFsckClean();
}

TEST_F(EngineTest, RenameRewritesOnlyTheName) {
  Fat16Volume v;
  uint16_t sub = v.AddDirectory("\\SUB");
  v.AddFile("\\SUB\\A.TXT", Pattern(3000, 1), ATTR_ARCHIVE | ATTR_HIDDEN, 0x1234, 0x5678);
  v.AddDirectory("\\SUB\\INNER");
  Mount(v);
  const DirEntry before = EntryOf(part(), sub, "A.TXT");
  std::string message;
  console().SetVerboseMode(true);
  testing::internal::CaptureStdout();
  // The directory searched is the one passed as a cluster. The path in front of either name is
  // dropped, so OTHER need not exist, and the new name is stored in upper case.
  EXPECT_TRUE((Code(RenameDirEntry(part(), sub, "\\SUB\\A.TXT", "OTHER\\b.dat"), &message) == 0)) << message;
  std::string out = testing::internal::GetCapturedStdout();
  console().SetVerboseMode(false);
  EXPECT_EQ(message, "");
  EXPECT_NE(out.find("Before Changes........................."), std::string::npos);
  EXPECT_NE(out.find("After Changes.........................."), std::string::npos);
  EXPECT_EQ(fixture::FileAt(part(), sub, "A.TXT"), fixture::kNone);
  const DirEntry after = EntryOf(part(), sub, "B.DAT");
  // The name and extension fill bytes 0 to 10. Everything from the attribute byte on, including
  // time, first cluster and size, must be unchanged.
  EXPECT_TRUE(std::equal(before.bytes.begin() + 11, before.bytes.end(), after.bytes.begin() + 11));

  // Directories are renamed by the same call.
  EXPECT_TRUE((Code(RenameDirEntry(part(), sub, "INNER", "DEEPER"), &message) == 0)) << message;
  EXPECT_NE(fixture::SubdirectoryAt(part(), sub, "DEEPER"), 0);
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\SUB\\B.DAT"), Pattern(3000, 1));

  EXPECT_FALSE((Code(RenameDirEntry(part(), sub, "NOSUCH.TXT", "X.TXT"), &message) == 0));
  EXPECT_EQ(message, "Unable To Locate Source File: NOSUCH.TXT");

  // RD's use: a new name whose first byte is the deletion mark.
  uint16_t deeper = fixture::SubdirectoryAt(part(), sub, "DEEPER");
  // The chain goes first: once the entry is marked deleted, nothing on the disk leads to the
  // cluster any more, and fsck would find it lost.
  ASSERT_EQ(Code(part().fat.FreeClusterChain(deeper), &message), 0) << message;
  // The literal is in two parts because a hex escape takes in every hex digit that follows, and
  // the two letters E after it are hex digits.
  EXPECT_TRUE((Code(RenameDirEntry(part(), sub, "DEEPER", "\xE5" "EEPER"), &message) == 0)) << message;
  EXPECT_EQ(fixture::SubdirectoryAt(part(), sub, "DEEPER"), 0);
  ExpectFsckClean();
}

TEST_F(EngineTest, RenameFailuresOfTheDrive) {
  Fat16Volume v;
  v.AddFile("\\A.TXT", "a");
  Mount(v);
  fixture::FaultDevice* device = this->device();
  std::string message;
  device->fail_writes = {volume().RootDirSector};
  EXPECT_FALSE((Code(RenameDirEntry(part(), ROOT_DIR_CLUSTER, "A.TXT", "B.TXT"), &message) == 0));
  EXPECT_EQ(message, "Unable To Write Changed Sector Back To The Drive, Error: 740");
  device->fail_reads = {volume().RootDirSector};
  // The write fault is still armed, so the read error in the message shows that the call ends at
  // the read. It also shows that a rename reads the directory sector from the disk again.
  EXPECT_FALSE((Code(RenameDirEntry(part(), ROOT_DIR_CLUSTER, "A.TXT", "B.TXT"), &message) == 0));
  EXPECT_EQ(message, "Unable To Read/Load Hard Drive Sector: " + std::to_string(volume().RootDirSector));
  EXPECT_EQ(Mcopy("\\A.TXT"), "a");
  ExpectFsckClean();
}

// ---- a tree made by the real tools ------------------------------------------------------------

TEST_F(EngineTest, ATreeMadeByMkfsAndMtoolsIsFoundListedAndCopiedOut) {
  // The options ask mkfs for 4 sectors per cluster and set a volume label.
  Fat16Volume made = fixture::MakeWithMkfs(40960, {"-s", "4", "-n", "TOOLS"});
  fixture::DiskImage disk = fixture::DiskImage::WithVolume(made, 2, 0xDE, kFirstSector);
  const std::string staging = local("staging.img");
  // The tools work on a file, so the image is saved, filled by mtools, and read back into the same
  // object before it is mounted.
  disk.Save(staging);
  const uint32_t bpc = made.BytesPerCluster();
  const std::vector<std::pair<std::string, std::string>> files = {
      {"\\DIAGS\\BIN\\TOOL.EXE", Pattern(3 * bpc + 17, 1)},
      {"\\DIAGS\\README.TXT", "hello\r\n"},
      {"\\EMPTY.DAT", ""},
      {"\\LongName.Text", Pattern(bpc, 2)},
  };
  // Parents come before their subdirectories, as mmd needs them to exist.
  for (const char* d : {"\\DIAGS", "\\DIAGS\\BIN", "\\MANY"}) ASSERT_EQ(fixture::Mmd(staging, kFirstSector, d).exitCode, 0);
  for (const auto& [path, data] : files) ASSERT_EQ(fixture::McopyIn(staging, kFirstSector, path, data).exitCode, 0) << path;
  // With the two dot entries these make 82 entries of 32 bytes, 2624 bytes, so the directory runs
  // on into a second cluster of 2048 and a search has to follow its chain.
  for (int i = 0; i < 80; ++i)
    ASSERT_EQ(fixture::McopyIn(staging, kFirstSector, "\\MANY\\F" + std::to_string(i) + ".TXT", "file " + std::to_string(i))
                  .exitCode,
              0);
  disk.bytes() = fixture::ReadBytes(staging);
  MountDisk(disk, made);

  uint16_t bin = 0;
  ASSERT_TRUE(ResolveDirectoryPath(part(), "SYS:\\diags\\bin", &bin));
  EXPECT_NE(fixture::FileAt(part(), bin, "tool.exe"), fixture::kNone);
  DirEntry e;
  std::vector<std::string> names;
  std::unique_ptr<DirSearch> search;
  // The find calls return an error value that tests as false on success, hence ASSERT_FALSE here
  // and the negated condition in the loops.
  ASSERT_FALSE(FindFirstEntry(part(), "\\DIAGS", &search, &e));
  do names.push_back(e.name() + e.extension());
  while (!FindNextEntry(*search, &e));
  FindCloseEntry(search);
  // Names come back padded with spaces to 8 + 3 characters and in the order in which they are
  // stored. The dot entries are included.
  EXPECT_EQ(names, (std::vector<std::string>{".          ", "..         ", "BIN        ", "README  TXT"}));

  int many = 0;
  ASSERT_FALSE(FindFirstEntry(part(), "\\MANY\\F*.TXT", &search, &e));
  do ++many;
  while (!FindNextEntry(*search, &e));
  FindCloseEntry(search);
  EXPECT_EQ(many, 80);

  // The long name is reached by its short alias; the long-name pieces never match a pattern.
  ASSERT_FALSE(FindFirstEntry(part(), "LONGNA*.*", &search, &e));
  auto trimmed = [](std::string t) { return t.erase(t.find_last_not_of(' ') + 1); };
  // The alias was chosen by mtools when it stored the long name, so the test reads it from the
  // entry instead of assuming it.
  std::string alias = trimmed(e.name()) + "." + trimmed(e.extension());
  EXPECT_EQ(FindNextEntry(*search, &e).code, END_OF_DIRECTORY);
  FindCloseEntry(search);

  std::vector<std::pair<std::string, std::string>> expected = files;
  // Index 3 is LongName.Text in the list above. Entries inserted before it would have to move this
  // index as well.
  expected[3].first = "\\" + alias;
  // A cluster holds 64 entries, two of them taken by the dot entries, so F0 and F41 lie in the
  // first cluster of the directory and F79 in the second.
  for (int i : {0, 41, 79}) expected.push_back({"\\MANY\\F" + std::to_string(i) + ".TXT", "file " + std::to_string(i)});
  for (const auto& [path, data] : expected) {
    std::string message;
    // The same local file is written each time. Shorter contents after longer ones come out right
    // because the copy starts the file anew.
    ASSERT_EQ(Code(CopyFileFromFAT16ToLocalHD(part(), path, local("out")), &message), 0) << path << ": " << message;
    EXPECT_EQ(ReadFile(local("out")), data) << path;
  }

  // Engine writes into the tools' tree stay clean for the tools.
  WriteFile(local("new"), Pattern(2 * bpc + 3, 7));
  std::string message;
  ASSERT_EQ(Code(CopyLocalFileToFAT16(part(), local("new"), "\\MANY\\NEW.BIN"), &message), 0) << message;
  ASSERT_EQ(Code(DeleteFAT16File(part(), "\\DIAGS\\README.TXT"), &message), 0) << message;
  uint16_t many_dir = 0;
  ASSERT_TRUE(ResolveDirectoryPath(part(), "\\MANY", &many_dir));
  ASSERT_TRUE((Code(RenameDirEntry(part(), many_dir, "F5.TXT", "RENAMED.TXT"), &message) == 0)) << message;
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\MANY\\NEW.BIN"), Pattern(2 * bpc + 3, 7));
  EXPECT_EQ(Mcopy("\\MANY\\RENAMED.TXT"), "file 5");
  // For a deleted file mtype has to fail, so a nonzero exit code is the expected result.
  EXPECT_NE(fixture::RunTool({"mtype", "-i", fixture::MtoolsImage(image(), kFirstSector), "::/DIAGS/README.TXT"}).exitCode, 0);
}

}  // namespace
