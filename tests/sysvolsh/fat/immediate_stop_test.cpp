// The three immediate stops reach an exit interceptor with their codes, before anything is
// written, so that a harness can run many hostile disks in one process.
#include <gtest/gtest.h>

#include <functional>

#include "disk/program_entry.h"
#include "disk/sector_io.h"
#include "engine_fixture.h"
#include "fat/fat_table.h"
#include "platform/platform.h"
#include "support/fault_device.h"

namespace fixture {
namespace {

struct Stopped {
  int code;
};

[[noreturn]] void ThrowStopped(int code) { throw Stopped{code}; }

class StopInterceptorTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    platform::SetExitInterceptor(ThrowStopped);
  }
  void TearDown() override {
    platform::SetExitInterceptor(nullptr);
    EngineTest::TearDown();
  }
};

TEST_F(StopInterceptorTest, EachStopArrivesWithItsCodeAndWritesNothing) {
  Mount(Fat16Volume());
  FaultDevice* device = InstallFaultDevice();
  alignas(512) static uint8_t sector[1024] = {};
  struct Case {
    const char* what;
    std::function<void()> act;
    int code;
  } cases[] = {
      {"cluster past the volume", [] { GetSectorOfCluster(Volume.ClusterLimit + 1); }, 763},
      {"cluster 1", [] { GetSectorOfCluster(1); }, 763},
      {"write past the partition", [] { WriteHardDriveSector(HardDrive, PartitionEndSector + 1, sector); }, 762},
      {"unaligned buffer", [] { ReadHardDriveSector(HardDrive, 0, sector + 1); }, 254},
  };
  for (const Case& c : cases) {
    int code = 0;
    try {
      c.act();
    } catch (const Stopped& stopped) {
      code = stopped.code;
    }
    EXPECT_EQ(code, c.code) << c.what;
  }
  EXPECT_TRUE(device->written.empty());
}

}  // namespace
}  // namespace fixture
