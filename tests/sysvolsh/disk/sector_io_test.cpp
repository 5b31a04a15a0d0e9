// The sector layer against an in-memory device with injected faults.
#include "disk/sector_io.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "base/console.h"
#include "base/error_codes.h"
#include "platform/file_device.h"
#include "support/disk_image.h"
#include "support/fault_device.h"

namespace fixture {
namespace {

// Gives each test a Drive on a FaultDevice, an in-memory disk that fails at chosen sectors and
// records what reached it. Open may be called again inside a test for a fresh start; Start takes
// any device, such as a file-backed one.
class SectorLayer : public ::testing::Test {
 protected:
  // 5220 bytes: sectors 0 to 9 are whole and sector 10 has 100 bytes. Many cases below rely on
  // these two edges.
  void SetUp() override { Open(std::vector<uint8_t>(10 * 512 + 100, 0x5A)); }
  // A new run on a drive over the bytes, with a console of its own and an empty log.
  void Open(std::vector<uint8_t> bytes) {
    auto device = std::make_unique<FaultDevice>(std::move(bytes));
    // The drive takes ownership of the device, so a plain pointer is kept for setting faults and
    // reading the records. It is good while that drive lives and must not be used once Start has
    // been given another device.
    device_ = device.get();
    Start(std::move(device));
  }
  void Start(std::unique_ptr<SectorDevice> device) {
    // The old drive was built on the old console, so it goes first. Removing the log file as well
    // means that Log() returns the lines of the current drive alone.
    drive_.reset();
    console_ = std::make_unique<Console>();
    std::remove(dir_.File("test.log").c_str());
    console_->SetLogPath(dir_.File("test.log"));
    drive_ = std::make_unique<Drive>(*console_, std::move(device), "test");
  }
  Drive& drive() { return *drive_; }
  // A run that logged nothing may have left no file, which counts as an empty log.
  std::string Log() { return FileExists(dir_.File("test.log")) ? ReadFile(dir_.File("test.log")) : ""; }

  // Members are destroyed in reverse order of declaration: the drive before the console it uses,
  // and the directory with the log last. Keep this order when adding members.
  TempDir dir_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<Drive> drive_;
  FaultDevice* device_ = nullptr;
};

// A position is reached from 0 in moves of at most 2,000,000,000 bytes, which is 3906250 sectors,
// with the rest as a last move. Sector 12000000 lies at byte 6,144,000,000: three full moves and
// one of 144,000,000. When the distance is an exact multiple there is no empty last move, as for
// 7812500.
TEST_F(SectorLayer, PositioningMovesInSteps) {
  struct Case {
    uint32_t sector;
    std::vector<uint64_t> targets;
  } cases[] = {
      {0, {0}},
      {1, {0, 512}},
      {3906250, {0, 2000000000ull}},
      {3906251, {0, 2000000000ull, 2000000512ull}},
      {7812500, {0, 2000000000ull, 4000000000ull}},
      {7812501, {0, 2000000000ull, 4000000000ull, 4000000512ull}},
      {12000000, {0, 2000000000ull, 4000000000ull, 6000000000ull, 6144000000ull}},
  };
  for (const Case& c : cases) {
    device_->pointer_targets.clear();
    // Success is 1 here, while the read and write calls return 0 for success.
    EXPECT_EQ(drive().SetFilePointerToSector(c.sector), 1);
    EXPECT_EQ(device_->pointer_targets, c.targets) << c.sector;
    // The sector is widened before multiplying. In 32 bits 12000000 * 512 would wrap to
    // 1849032704.
    EXPECT_EQ(device_->FilePointer(), uint64_t{c.sector} * 512);
  }
}

TEST_F(SectorLayer, ReadCodesAndLogLines) {
  alignas(512) uint8_t buffer[512];
  EXPECT_EQ(drive().ReadHardDriveSector(9, buffer), 0);
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_EQ(drive().ReadHardDriveSector(10, buffer), DISK_ERROR_READING_SECTOR);  // 100 bytes only
  // Sector 11 would start at byte 5632, past the 5220 bytes of the image, so it has a code of its
  // own; sector 10 starts inside the image and merely comes up short.
  EXPECT_EQ(drive().ReadHardDriveSector(11, buffer), DISK_ERROR_SEEK_BEYOND_EOF);
  device_->fail_reads = {3};
  EXPECT_EQ(drive().ReadHardDriveSector(3, buffer), DISK_ERROR_READING_SECTOR);
  device_->fail_seeks = {4};
  EXPECT_EQ(drive().ReadHardDriveSector(4, buffer), DISK_ERROR_SEEKING_SECTOR);
  // The second number of each line is the code returned. The first is the cause: 5 for the
  // injected read fault, and the returned code itself where the sector layer found the trouble.
  EXPECT_EQ(Log(),
            "[ReadHardDriveSector] Unable To Read Sector: 10. Error: 739/739\n"
            "[ReadHardDriveSector] Unable To Read Sector: 11. Error: 761/761\n"
            "[ReadHardDriveSector] Unable To Read Sector: 3. Error: 5/739\n"
            "[ReadHardDriveSector] Unable To Seek To Sector: 4. Error: 741/741\n");
}

TEST_F(SectorLayer, WritesToTheFirstThreeSectorsAreAnnounced) {
  alignas(512) uint8_t buffer[512] = {1, 2, 3};
  // The guard lies beyond the four sectors written, so it does not interfere. Sector 3 is the
  // first one that must be written without an announcement.
  drive().GuardWritesUpTo(5);
  testing::internal::CaptureStdout();
  for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(drive().WriteHardDriveSector(s, buffer), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Writing To MBR, Sector 0\nWriting To Customer Backup MBR, Sector 1\nWriting To KSP Backup MBR, Sector 2\n");
  EXPECT_EQ(device_->written, (std::vector<uint32_t>{0, 1, 2, 3}));
  // Byte 2 of the buffer is 3, so this shows that the content arrived at the right offset, not
  // just that a write was recorded.
  EXPECT_EQ(device_->bytes()[3 * 512 + 2], 3);
}

TEST_F(SectorLayer, WriteFailuresReturnTheirCodes) {
  alignas(512) uint8_t buffer[512] = {};
  device_->fail_writes = {6};
  device_->fail_seeks = {7};
  EXPECT_EQ(drive().WriteHardDriveSector(6, buffer), DISK_ERROR_WRITING_SECTOR);
  EXPECT_EQ(drive().WriteHardDriveSector(7, buffer), DISK_ERROR_SEEKING_SECTOR);
  // Writing past the image is reported as a plain write failure, 740. The separate code for a
  // place beyond the end belongs to reading.
  EXPECT_EQ(drive().WriteHardDriveSector(40, buffer), DISK_ERROR_WRITING_SECTOR);  // past the image
  EXPECT_EQ(Log(),
            "[WriteHardDriveSector] Unable To Write Sector: 6. Error: 5/740\n"
            "[WriteHardDriveSector] Unable To Seek To Sector: 7. Error: 741/741\n"
            "[WriteHardDriveSector] Unable To Write Sector: 40. Error: 5/740\n");
  // From here on the drive turns down writes by itself. Sector 5 has no fault set and lies inside
  // the image, so the refusal alone explains the error.
  drive().RefuseFurtherWrites("FAT Tables Could Not Be Reloaded After A Failed Copy");
  EXPECT_EQ(drive().WriteHardDriveSector(5, buffer), DISK_ERROR_WRITING_SECTOR);
  EXPECT_TRUE(device_->written.empty());
}

// Faults of one run, done once with the run call and once sector by sector as a caller of the
// one-sector calls would (stopping at the first failure); both must leave the same trace.
struct RunFaults {
  const char* what;
  uint32_t first, count;
  // Sectors at which a transfer fails, and sectors at which the move before it fails. Arm uses the
  // first set for both reads and writes, so one table serves both tests.
  std::set<uint32_t> fail, fail_seeks;
};
// Runs starting at 3 cover sectors 3 to 7. With a fault at 5, two sectors are done; a further
// fault at 6 is not reached. The run from 7 completes three sectors before the short sector 10,
// the run from 9 just one. The seek fault sits at the first sector, where both ways of working
// have to move.
const RunFaults kRunFaults[] = {
    {"clean", 3, 5, {}, {}},
    {"first sector fails", 3, 5, {3}, {}},
    {"middle sector fails", 3, 5, {5}, {}},
    {"last sector fails", 3, 5, {7}, {}},
    {"two failures, the first counts", 3, 5, {5, 6}, {}},
    {"the run's move fails", 3, 5, {}, {3}},
    {"runs into the short last sector", 7, 4, {}, {}},
    {"runs past the image end", 9, 4, {}, {}},
};

// Everything a caller or the disk can see after a run: the code, the sectors completed, what the
// device recorded, the log and the final bytes.
struct RunTrace {
  int code = 0;
  uint32_t done = 0;
  std::vector<uint32_t> written;
  std::string log;
  std::vector<uint8_t> image;
};

class SectorRuns : public SectorLayer {
 protected:
  // Both ways of doing a run start from here, so each gets a new device, an empty log and the same
  // faults. The guard at 40 is beyond the furthest sector in the table, 12, and cannot cause a
  // stop.
  void Arm(const RunFaults& f) {
    Open(std::vector<uint8_t>(10 * 512 + 100, 0x5A));
    device_->fail_reads = device_->fail_writes = f.fail;
    device_->fail_seeks = f.fail_seeks;
    drive().GuardWritesUpTo(40);
  }
  RunTrace Trace(int code, uint32_t done) { return {code, done, device_->written, Log(), device_->bytes()}; }
  // The run's bytes: each sector filled with its own number.
  static std::vector<uint8_t> RunBytes(uint32_t first, uint32_t count) {
    std::vector<uint8_t> bytes(count * 512 + 512);
    // With its own number in every byte, a sector written to the wrong place or twice shows up in
    // the image.
    for (uint32_t i = 0; i < count; ++i) std::memset(bytes.data() + i * 512, static_cast<int>(first + i), 512);
    return bytes;
  }
};

void ExpectSameTrace(const RunTrace& run, const RunTrace& single, const char* what) {
  EXPECT_EQ(run.code, single.code) << what;
  EXPECT_EQ(run.done, single.done) << what;
  EXPECT_EQ(run.written, single.written) << what;
  EXPECT_EQ(run.log, single.log) << what;
  // Compared as a plain truth value, so that a mismatch does not print the contents of two images.
  EXPECT_TRUE(run.image == single.image) << what;
}

TEST_F(SectorRuns, AWriteRunLeavesWhatOneSectorWritesLeave) {
  for (const RunFaults& f : kRunFaults) {
    alignas(512) static uint8_t bytes[16 * 512];
    std::vector<uint8_t> content = RunBytes(f.first, f.count);
    // A vector promises no 512-byte alignment, and the drive stops on an unaligned buffer, so the
    // content is copied into an aligned one.
    std::memcpy(bytes, content.data(), f.count * 512);

    Arm(f);
    // 99 is longer than any run in the table. If the call left the count alone, for instance when
    // the first sector fails, the comparison would catch it.
    uint32_t done = 99;
    int code = drive().WriteHardDriveSectors(f.first, f.count, bytes, &done);
    RunTrace run = Trace(code, done);

    Arm(f);
    code = 0;
    done = 0;
    // When the loop breaks, done has not been raised for the failing sector, so it is the number
    // of completed sectors, the same meaning the run call gives it.
    for (; done < f.count; ++done) {
      if ((code = drive().WriteHardDriveSector(f.first + done, bytes + done * 512)) != 0) break;
    }
    ExpectSameTrace(run, Trace(code, done), f.what);
  }
}

TEST_F(SectorRuns, AReadRunGivesWhatOneSectorReadsGive) {
  for (const RunFaults& f : kRunFaults) {
    alignas(512) static uint8_t by_run[16 * 512], by_sector[16 * 512];
    // The buffers are static and keep the bytes of the previous case, so they are cleared to stop
    // old data from passing as newly read.
    std::memset(by_run, 0, sizeof by_run);
    std::memset(by_sector, 0, sizeof by_sector);
    Arm(f);
    // The ten whole sectors are numbered directly in the device, so that data delivered in the
    // wrong order would show. The copy taken next is put back after the second Arm, which resets
    // the image to 0x5A.
    for (uint32_t s = 0; s < 10; ++s) std::memset(device_->bytes().data() + s * 512, static_cast<int>(s), 512);
    std::vector<uint8_t> image = device_->bytes();
    uint32_t done = 99;
    int code = drive().ReadHardDriveSectors(f.first, f.count, by_run, &done);
    RunTrace run = Trace(code, done);

    Arm(f);
    device_->bytes() = image;
    code = 0;
    done = 0;
    for (; done < f.count; ++done) {
      if ((code = drive().ReadHardDriveSector(f.first + done, by_sector + done * 512)) != 0) break;
    }
    ExpectSameTrace(run, Trace(code, done), f.what);
    // The sectors before the failure hold their data, whatever the failed one left.
    EXPECT_EQ(std::memcmp(by_run, by_sector, done * 512), 0) << f.what;
  }
}

// A refused run of four sectors leaves one log line, for sector 4, and a count of 0, just as a
// caller that stops at the first failed single write would see.
TEST_F(SectorRuns, ARefusedRunLogsItsFirstSectorOnly) {
  alignas(512) static uint8_t bytes[4 * 512];
  drive().RefuseFurtherWrites("FAT Tables Could Not Be Reloaded After A Failed Copy");
  uint32_t done = 99;
  EXPECT_EQ(drive().WriteHardDriveSectors(4, 4, bytes, &done), DISK_ERROR_WRITING_SECTOR);
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(device_->written.empty());
  EXPECT_EQ(Log(), "[WriteHardDriveSector] Write To Sector 4 Refused: FAT Tables Could Not Be Reloaded After A Failed Copy\n");
}

// The run starts at 1, so the MBR line must be missing, and sectors 3 and 4 pass without a word.
// The announcement goes by sector, not by run.
TEST_F(SectorRuns, ARunOverTheFirstSectorsAnnouncesEachOfThem) {
  alignas(512) static uint8_t bytes[4 * 512];
  drive().GuardWritesUpTo(9);
  testing::internal::CaptureStdout();
  uint32_t done = 0;
  EXPECT_EQ(drive().WriteHardDriveSectors(1, 4, bytes, &done), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Writing To Customer Backup MBR, Sector 1\nWriting To KSP Backup MBR, Sector 2\n");
  EXPECT_EQ(device_->written, (std::vector<uint32_t>{1, 2, 3, 4}));
}

// ---- what the run knows of its drive ---------------------------------------------------

class KnownSectors : public SectorLayer {
 protected:
  void SetUp() override {
    std::vector<uint8_t> bytes(40 * 512);
    // Each sector is filled with its own number. With 40 sectors this fits in a byte, so the first
    // byte identifies the sector.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / 512);
    Open(bytes);
  }
  uint8_t First(uint32_t sector) {
    alignas(512) uint8_t buffer[512];
    EXPECT_EQ(drive().ReadHardDriveSector(sector, buffer), 0) << sector;
    return buffer[0];
  }
};

TEST_F(KnownSectors, ASectorReadOnceIsAnsweredFromMemory) {
  EXPECT_EQ(First(5), 5);
  EXPECT_EQ(First(5), 5);
  EXPECT_EQ(device_->reads, (std::vector<uint32_t>{5}));
  EXPECT_NE(drive().KnownSector(5), nullptr);
  EXPECT_EQ(drive().KnownSector(6), nullptr);
  // A run read for the FAT copies or a file's data always comes from the drive.
  alignas(512) static uint8_t run[4 * 512];
  uint32_t done = 0;
  EXPECT_EQ(drive().ReadHardDriveSectors(4, 3, run, &done), 0);
  EXPECT_EQ(drive().ReadHardDriveSectors(4, 3, run, &done), 0);
  // A run appears in the list once, under its first sector. Both runs cover the known sector 5 and
  // still go to the device, and neither makes sector 4 known.
  EXPECT_EQ(device_->reads, (std::vector<uint32_t>{5, 4, 4}));
  EXPECT_EQ(drive().KnownSector(4), nullptr);
}

TEST_F(KnownSectors, FailedReadsAreNeverKeptAndLogEveryTime) {
  device_->fail_reads = {7};
  alignas(512) uint8_t buffer[512];
  EXPECT_EQ(drive().ReadHardDriveSector(7, buffer), DISK_ERROR_READING_SECTOR);
  EXPECT_EQ(drive().ReadHardDriveSector(7, buffer), DISK_ERROR_READING_SECTOR);
  EXPECT_EQ(Log(), "[ReadHardDriveSector] Unable To Read Sector: 7. Error: 5/739\n"
                   "[ReadHardDriveSector] Unable To Read Sector: 7. Error: 5/739\n");
  device_->fail_reads.clear();
  EXPECT_EQ(First(7), 7);
  // A read ahead keeps what it carried, up to the sector that failed.
  device_->fail_reads = {12};
  // The count is of sectors carried before the failure, here 10 and 11. The failure itself is not
  // remembered, so the read of sector 12 below meets it on its own and returns the error.
  EXPECT_EQ(drive().ReadAheadSectors(10, 4), 2u);
  EXPECT_NE(drive().KnownSector(11), nullptr);
  EXPECT_EQ(drive().KnownSector(12), nullptr);
  EXPECT_EQ(drive().ReadHardDriveSector(12, buffer), DISK_ERROR_READING_SECTOR);
}

// Sectors 8 and 9 become known by reading. Writes that succeed have to change the known copy as
// well, otherwise the next read would return the old bytes.
TEST_F(KnownSectors, WritesKeepKnownSectorsCurrentAndAFailedOneForgetsIt) {
  alignas(512) uint8_t bytes[3 * 512];
  EXPECT_EQ(First(8), 8);
  EXPECT_EQ(First(9), 9);
  std::memset(bytes, 0xA1, sizeof bytes);
  EXPECT_EQ(drive().WriteHardDriveSector(8, bytes), 0);
  EXPECT_EQ(First(8), 0xA1);
  std::memset(bytes, 0xB2, sizeof bytes);
  uint32_t done = 0;
  EXPECT_EQ(drive().WriteHardDriveSectors(8, 3, bytes, &done), 0);
  EXPECT_EQ(First(8), 0xB2);
  EXPECT_EQ(First(9), 0xB2);
  // Still the two reads from the start: the new contents after both writes came from memory.
  EXPECT_EQ(device_->reads, (std::vector<uint32_t>{8, 9}));
  // A sector first written is not taken as known: the drive may not hold what it was told.
  EXPECT_EQ(drive().KnownSector(10), nullptr);

  device_->fail_writes = {9};
  std::memset(bytes, 0xC3, sizeof bytes);
  // Sector 8 is written and 9 fails. After the failure it is unknown what the disk holds at 9, so
  // its copy is dropped, while 8 stays known with the new bytes.
  EXPECT_EQ(drive().WriteHardDriveSectors(8, 2, bytes, &done), DISK_ERROR_WRITING_SECTOR);
  EXPECT_EQ(First(8), 0xC3);
  EXPECT_EQ(drive().KnownSector(9), nullptr);
  EXPECT_EQ(First(9), 0xB2);  // read from the drive again
  EXPECT_EQ(drive().WriteHardDriveSector(9, bytes), DISK_ERROR_WRITING_SECTOR);
  EXPECT_EQ(drive().KnownSector(9), nullptr);
  // One more read than before, made by First(9) after the failed run. It also made sector 9 known
  // again, which the failed single write then undid.
  EXPECT_EQ(device_->reads, (std::vector<uint32_t>{8, 9, 9}));
}

TEST_F(KnownSectors, AnotherDriveStartsAfresh) {
  EXPECT_EQ(First(3), 3);
  // What is known belongs to the Drive, so a new one must not answer with sectors of the previous
  // disk. The new device starts with an empty list of reads, hence the single entry.
  Open(std::vector<uint8_t>(40 * 512, 0x44));
  EXPECT_EQ(drive().KnownSector(3), nullptr);
  EXPECT_EQ(First(3), 0x44);
  EXPECT_EQ(device_->reads, (std::vector<uint32_t>{3}));
}

TEST_F(KnownSectors, WhatIsKnownIsBounded) {
  std::vector<uint8_t> bytes(9000 * 512);
  // 9000 sector numbers do not fit in a byte, so each goes into the first two, low byte first:
  // 8999 is stored as 0x27, 0x23 and read back as 0x27 + 0x23 * 256.
  for (size_t i = 0; i < bytes.size(); i += 512) Store16(bytes, i, static_cast<uint16_t>(i / 512));
  Open(bytes);
  alignas(512) uint8_t buffer[512];
  for (uint32_t s = 0; s < 9000; ++s) ASSERT_EQ(drive().ReadHardDriveSector(s, buffer), 0);
  EXPECT_EQ(drive().KnownSector(0), nullptr);  // the first ones made room for the last
  auto number = [](const uint8_t* b) { return b[0] | b[1] << 8; };
  ASSERT_NE(drive().KnownSector(8999), nullptr);
  EXPECT_EQ(number(drive().KnownSector(8999)), 8999);
  // Overwritten so that the 0 expected below has to come from the new read.
  buffer[0] = buffer[1] = 0xFF;
  ASSERT_EQ(drive().ReadHardDriveSector(0, buffer), 0);
  EXPECT_EQ(number(buffer), 0);
  // 9000 first reads and one more for sector 0, which had been dropped and had to be fetched
  // again.
  EXPECT_EQ(device_->reads.size(), 9001u);
}

// The alignment check comes before the answer from memory. Otherwise a wrong buffer would go
// unnoticed or not depending on what had been read earlier.
TEST_F(KnownSectors, AKnownSectorStillStopsAnUnalignedRead) {
  EXPECT_EQ(First(2), 2);
  alignas(512) static uint8_t buffer[1024];
  EXPECT_NE(drive().ReadHardDriveSector(2, buffer + 4), 0);
  EXPECT_EQ(drive().StopCode(), 254);
}

TEST(SectorBuffers, AreAlignedAndAnAreaKeepsItsStorage) {
  SectorBuffer buffers[3];
  for (SectorBuffer& b : buffers) EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 512, 0u);
  SectorArea area;
  uint8_t* first = area.Reserve(4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 512, 0u);
  // A smaller request gets the same storage back. For the larger one just the alignment is
  // checked: the storage may move, so pointers from earlier calls should not be used after
  // growing.
  EXPECT_EQ(area.Reserve(2), first);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(area.Reserve(100)) % 512, 0u);
}

// The buffer has room for a whole sector even from offset 1, so alignment is the one thing wrong.
// The call returns non-zero, StopCode gives the reason, and the device must not have been touched.
TEST_F(SectorLayer, UnalignedBufferStopsWith254) {
  alignas(512) static uint8_t buffer[1024];
  EXPECT_NE(drive().ReadHardDriveSector(0, buffer + 1), 0);
  EXPECT_EQ(drive().StopCode(), 254);
  EXPECT_NE(Log().find("[VerifySectorBufferPointer] Unaligned Sector Pointer Passed To Read or Write: "), std::string::npos);
  EXPECT_TRUE(device_->reads.empty());
}

TEST_F(SectorLayer, GuardStopsAWriteBeyondThePartitionAndWritesNothing) {
  // A file-backed drive, so that what the stopped run wrote can be seen afterwards.
  std::string path = dir_.File("disk.img");
  WriteFile(path, std::string(20 * 512, '\0'));
  int error = 0;
  std::unique_ptr<SectorDevice> file = OpenFileDevice(path, &error);
  ASSERT_TRUE(file);
  Start(std::move(file));
  alignas(512) uint8_t buffer[512];
  std::memset(buffer, 0xEE, sizeof buffer);
  drive().GuardWritesUpTo(9);
  // The guard names the last sector that may be written, so 9 passes and 10 is the first to stop
  // the run.
  EXPECT_EQ(drive().WriteHardDriveSector(9, buffer), 0);
  EXPECT_NE(drive().WriteHardDriveSector(10, buffer), 0);
  EXPECT_EQ(drive().StopCode(), 762);
  std::string image = ReadFile(path);
  EXPECT_EQ(image[9 * 512], '\xEE');
  EXPECT_EQ(image.find('\xEE', 10 * 512), std::string::npos);
  EXPECT_NE(Log().find("[WriteHardDriveSector] ERROR - Sector 10, Write Attempt Beyond End Of Partition.\n"),
            std::string::npos);
  // Nothing is written after the stop, guard or not.
  drive().GuardWritesUpTo(0);
  EXPECT_NE(drive().WriteHardDriveSector(15, buffer), 0);
  EXPECT_EQ(ReadFile(path).find('\xEE', 10 * 512), std::string::npos);
}

TEST_F(SectorLayer, NothingMountedIsNoGuard) {
  alignas(512) uint8_t buffer[512] = {7};
  // 0 stands for no partition end, not for an end at sector 0; otherwise the write to sector 9
  // would stop the run.
  EXPECT_EQ(drive().PartitionEndSector(), 0u);
  EXPECT_EQ(drive().WriteHardDriveSector(9, buffer), 0);
  EXPECT_EQ(drive().StopCode(), 0);
}

TEST_F(SectorLayer, GuardStopsARunCrossingThePartitionEndBeforeAnyOfItIsWritten) {
  std::string path = dir_.File("disk.img");
  WriteFile(path, std::string(20 * 512, '\0'));
  int error = 0;
  std::unique_ptr<SectorDevice> file = OpenFileDevice(path, &error);
  ASSERT_TRUE(file);
  Start(std::move(file));
  alignas(512) static uint8_t run[6 * 512];
  std::memset(run, 0xEE, sizeof run);
  drive().GuardWritesUpTo(9);
  uint32_t done = 0;
  EXPECT_EQ(drive().WriteHardDriveSectors(4, 6, run, &done), 0);  // 4..9 ends at the end itself
  EXPECT_EQ(done, 6u);
  std::memset(run, 0xAB, sizeof run);
  // Sectors 7 to 12 cross the end at 9. The whole run is checked before its first write, so 7 to 9
  // keep the 0xEE of the run before; the different fill value 0xAB makes any part written visible.
  EXPECT_NE(drive().WriteHardDriveSectors(7, 6, run, &done), 0);
  EXPECT_EQ(drive().StopCode(), 762);
  std::string image = ReadFile(path);
  EXPECT_EQ(image.find('\xAB'), std::string::npos);  // not even the sectors up to the end
  EXPECT_EQ(image.substr(4 * 512, 6 * 512), std::string(6 * 512, '\xEE'));
  // The line names the first sector beyond the end, 10, not the start of the run.
  EXPECT_NE(Log().find("[WriteHardDriveSector] ERROR - Sector 10, Write Attempt Beyond End Of Partition.\n"),
            std::string::npos);
}

TEST_F(SectorLayer, ARunThatStartsBeyondTheEndNamesItsOwnFirstSector) {
  alignas(512) static uint8_t run[2 * 512];
  drive().GuardWritesUpTo(9);
  uint32_t done = 0;
  // Here the run has no sector inside the partition, so the one reported is its own first, 12, and
  // not 10, the sector right after the end.
  EXPECT_NE(drive().WriteHardDriveSectors(12, 2, run, &done), 0);
  EXPECT_EQ(drive().StopCode(), 762);
  EXPECT_NE(Log().find("[WriteHardDriveSector] ERROR - Sector 12, Write Attempt Beyond End Of Partition.\n"),
            std::string::npos);
  EXPECT_TRUE(device_->written.empty());
}

}  // namespace
}  // namespace fixture
