// Shared set-up of the engine tests: a fixture volume placed on a disk image in a temporary
// folder, mounted inside the test process, and checks of the image with the real tools.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "disk/program_entry.h"
#include "fat/names_paths.h"
#include "sysvolsh/mount_fixture.h"
#include "shell/console.h"
#include "support/disk_image.h"
#include "support/tools.h"

namespace fixture {

constexpr uint32_t kFirstSector = 63;

// Bytes that differ from position to position and from file to file.
inline std::string Pattern(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 13 + static_cast<size_t>(seed) * 71 + i / 509) % 256);
  return data;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogPath("NUL");
    SetVerboseMode(false);
    ResetTempFileCounter();
  }

  // Places the volume on a disk, saves it and mounts it; the test fails if the mount does.
  void Mount(const Fat16Volume& volume) {
    sectors_ = volume.TotalSectors();
    ASSERT_EQ(MountImage(DiskImage::WithVolume(volume, 2, 0xDE, kFirstSector), image()), 0);
  }

  std::string image() const { return dir_.File("disk.img"); }
  std::string local(const std::string& name) const { return dir_.File(name); }

  // fsck.fat -n on the partition as it now stands on disk.
  void ExpectFsckClean() const {
    ToolResult fsck = FsckPartition(image(), kFirstSector, sectors_);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
  }
  std::string Mcopy(const std::string& dos_path) const { return McopyOut(image(), kFirstSector, dos_path); }
  // The volume as it now stands on disk.
  Fat16Volume OnDisk() const { return Fat16Volume::FromDisk(ReadBytes(image()), kFirstSector); }

  TempDir dir_;
  uint32_t sectors_ = 0;
};

}  // namespace fixture
