// The sector layer against an in-memory device with injected faults.
#include "disk/sector_io.h"

#include <gtest/gtest.h>

#include "shell/console.h"
#include "shell/error_codes.h"
#include "support/disk_image.h"
#include "support/fault_device.h"

namespace fixture {
namespace {

class SectorLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSectorLayer();
    device_ = new FaultDevice(std::vector<uint8_t>(10 * 512 + 100, 0x5A));
    HardDrive = device_;
    SetLogPath(dir_.File("test.log"));
  }
  void TearDown() override {
    ResetSectorLayer();
    SetLogPath("");
  }
  std::string Log() { return FileExists(dir_.File("test.log")) ? ReadFile(dir_.File("test.log")) : ""; }

  TempDir dir_;
  FaultDevice* device_ = nullptr;
};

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
    EXPECT_EQ(SetFilePointerToSector(HardDrive, c.sector), 1);
    EXPECT_EQ(device_->pointer_targets, c.targets) << c.sector;
    EXPECT_EQ(HardDrive->FilePointer(), uint64_t{c.sector} * 512);
  }
}

TEST_F(SectorLayer, ReadCodesAndLogLines) {
  alignas(512) uint8_t buffer[512];
  EXPECT_EQ(ReadHardDriveSector(HardDrive, 9, buffer), 0);
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_EQ(ReadHardDriveSector(HardDrive, 10, buffer), DISK_ERROR_READING_SECTOR);  // 100 bytes only
  EXPECT_EQ(ReadHardDriveSector(HardDrive, 11, buffer), DISK_ERROR_SEEK_BEYOND_EOF);
  device_->fail_reads = {3};
  EXPECT_EQ(ReadHardDriveSector(HardDrive, 3, buffer), DISK_ERROR_READING_SECTOR);
  device_->fail_seeks = {4};
  EXPECT_EQ(ReadHardDriveSector(HardDrive, 4, buffer), DISK_ERROR_SEEKING_SECTOR);
  EXPECT_EQ(Log(),
            "[ReadHardDriveSector] Unable To Read Sector: 10. Error: 739/739\n"
            "[ReadHardDriveSector] Unable To Read Sector: 11. Error: 761/761\n"
            "[ReadHardDriveSector] Unable To Read Sector: 3. Error: 5/739\n"
            "[ReadHardDriveSector] Unable To Seek To Sector: 4. Error: 741/741\n");
}

TEST_F(SectorLayer, WritesToTheFirstThreeSectorsAreAnnounced) {
  alignas(512) uint8_t buffer[512] = {1, 2, 3};
  PartitionEndSector = 5;
  testing::internal::CaptureStdout();
  for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(WriteHardDriveSector(HardDrive, s, buffer), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Writing To MBR, Sector 0\nWriting To Customer Backup MBR, Sector 1\nWriting To KSP Backup MBR, Sector 2\n");
  EXPECT_EQ(device_->written, (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(device_->bytes()[3 * 512 + 2], 3);
}

TEST_F(SectorLayer, WriteFailuresReturnTheirCodes) {
  alignas(512) uint8_t buffer[512] = {};
  device_->fail_writes = {6};
  device_->fail_seeks = {7};
  EXPECT_EQ(WriteHardDriveSector(HardDrive, 6, buffer), DISK_ERROR_WRITING_SECTOR);
  EXPECT_EQ(WriteHardDriveSector(HardDrive, 7, buffer), DISK_ERROR_SEEKING_SECTOR);
  EXPECT_EQ(WriteHardDriveSector(HardDrive, 40, buffer), DISK_ERROR_WRITING_SECTOR);  // past the image
  EXPECT_EQ(Log(),
            "[WriteHardDriveSector] Unable To Write Sector: 6. Error: 5/740\n"
            "[WriteHardDriveSector] Unable To Seek To Sector: 7. Error: 741/741\n"
            "[WriteHardDriveSector] Unable To Write Sector: 40. Error: 5/740\n");
  RefuseFurtherWrites("FAT Tables Could Not Be Reloaded After A Failed Copy");
  EXPECT_EQ(WriteHardDriveSector(HardDrive, 5, buffer), DISK_ERROR_WRITING_SECTOR);
  EXPECT_TRUE(device_->written.empty());
}

TEST_F(SectorLayer, PoolBuffersAreFixedAndAligned) {
  for (unsigned i = 0; i <= 10; ++i) {
    uint8_t* b = GetSectorBuffer(i);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 512, 0u);
    EXPECT_EQ(GetSectorBuffer(i), b);
  }
  EXPECT_EQ(GetSectorBuffer(11), nullptr);
}

using SectorLayerDeathTest = SectorLayer;

TEST_F(SectorLayerDeathTest, UnalignedBufferStopsWith254) {
  alignas(512) static uint8_t buffer[1024];
  EXPECT_EXIT(ReadHardDriveSector(HardDrive, 0, buffer + 1), testing::ExitedWithCode(254), "");
  EXPECT_NE(Log().find("[VerifySectorBufferPointer] Unaligned Sector Pointer Passed To Read or Write: "), std::string::npos);
}

TEST_F(SectorLayerDeathTest, GuardStopsAWriteBeyondThePartitionAndWritesNothing) {
  // A file-backed drive, so that what the stopped process wrote can be seen afterwards.
  std::string path = dir_.File("disk.img");
  WriteFile(path, std::string(20 * 512, '\0'));
  ResetSectorLayer();
  HardDrive = _OpenHardDriveForReadWrite(path);
  ASSERT_NE(HardDrive, nullptr);
  alignas(512) uint8_t buffer[512];
  std::memset(buffer, 0xEE, sizeof buffer);
  PartitionEndSector = 9;
  EXPECT_EQ(WriteHardDriveSector(HardDrive, 9, buffer), 0);
  EXPECT_EXIT(WriteHardDriveSector(HardDrive, 10, buffer), testing::ExitedWithCode(762 % 256), "");
  std::string image = ReadFile(path);
  EXPECT_EQ(image[9 * 512], '\xEE');
  EXPECT_EQ(image.find('\xEE', 10 * 512), std::string::npos);
  EXPECT_NE(Log().find("[WriteHardDriveSector] ERROR - Sector 10, Write Attempt Beyond End Of Partition.\n"),
            std::string::npos);
  PartitionEndSector = 0;  // nothing mounted: no guard
  EXPECT_EQ(WriteHardDriveSector(HardDrive, 15, buffer), 0);
}

}  // namespace
}  // namespace fixture
