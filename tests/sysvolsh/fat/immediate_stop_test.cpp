// The three immediate stops are results, not exits: each leaves its code in the drive, its
// text on the console and in the log, writes nothing, and silences the rest of the run.
#include <gtest/gtest.h>

#include <functional>

#include "base/error_codes.h"
#include "disk/sector_io.h"
#include "engine_fixture.h"
#include "fat/fat_table.h"
#include "support/fault_device.h"

namespace fixture {
namespace {

TEST_F(EngineTest, EachStopLeavesItsCodeAndWritesNothing) {
  SectorBuffer sector;
  struct Case {
    const char* what;
    std::function<void(Partition&)> act;
    int code;
    std::function<std::string(Partition&)> said;  // on the console
  } cases[] = {
      {"cluster past the volume",
       [](Partition& p) { EXPECT_EQ(p.fat.GetSectorOfCluster(p.volume.ClusterLimit + 1), 0u); }, 763,
       [](Partition& p) {
         return "ERROR - Cluster " + std::to_string(p.volume.ClusterLimit + 1) + ", Invalid Cluster Requested.\n";
       }},
      {"cluster 1", [](Partition& p) { EXPECT_EQ(p.fat.GetSectorOfCluster(1), 0u); }, 763,
       [](Partition&) { return std::string("ERROR - Cluster 1, Invalid Cluster Requested.\n"); }},
      {"write past the partition",
       [&](Partition& p) {
         EXPECT_NE(p.drive.WriteHardDriveSector(p.drive.PartitionEndSector() + 1, sector.data()), 0);
       },
       762,
       [](Partition& p) {
         return "ERROR - Sector " + std::to_string(p.drive.PartitionEndSector() + 1) +
                ", Write Attempt Beyond End Of Partition.\n";
       }},
      {"unaligned buffer",
       [&](Partition& p) { EXPECT_NE(p.drive.ReadHardDriveSector(0, sector.data() + 1), 0); }, 254,
       [](Partition&) { return std::string(); }},
  };
  const DiskImage disk = DiskImage::WithVolume(Fat16Volume(), 2, 0xDE, kFirstSector);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session run;  // each stop ends its own run
    ASSERT_EQ(run.Mount(disk, image()), 0);
    const std::string said = c.said(*run.part);
    ::testing::internal::CaptureStdout();
    c.act(*run.part);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), said);
    EXPECT_EQ(run.drive->StopCode(), c.code);
    EXPECT_TRUE(run.device->written.empty());
    // Nothing more happens: no read, no write, no text.
    const size_t reads = run.device->reads.size();
    ::testing::internal::CaptureStdout();
    EXPECT_NE(run.drive->ReadHardDriveSector(0, sector.data()), 0);
    EXPECT_NE(run.drive->WriteHardDriveSector(100, sector.data()), 0);
    run.console.PrintToConsole("after the stop\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(run.device->reads.size(), reads);
    EXPECT_TRUE(run.device->written.empty());
  }
}

}  // namespace
}  // namespace fixture
