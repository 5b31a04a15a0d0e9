// Shared set-up of the engine tests: a fixture volume placed on a disk image in a temporary
// folder, mounted inside the test process, and checks of the image with the real tools.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "fat/directory.h"
#include "fat/names_paths.h"
#include "fat/partition.h"
#include "support/disk_image.h"
#include "support/tools.h"
#include "sysvolsh/mount_fixture.h"

namespace fixture {

constexpr uint32_t kFirstSector = 63;

// Bytes that differ from position to position and from file to file.
inline std::string Pattern(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 13 + static_cast<size_t>(seed) * 71 + i / 509) % 256);
  return data;
}

// Deletes a fixture file as DOS would: the entry marked, its chain freed.
inline void MarkDeleted(Fat16Volume& v, const std::string& dir, const std::string& name) {
  const size_t at = v.DirEntryOffset(dir, *v.FindEntry(dir, name));
  v.bytes()[at] = 0xE5;
  for (uint32_t c = Load16(v.bytes(), at + 26); c >= 2 && c < v.ClusterLimit();) {
    uint32_t next = v.FatEntry(c);
    v.SetFatEntry(c, 0);
    c = next;
  }
}

// A file of the root in one run of free clusters from `first`, written without the builder's
// per-cluster search (slow for files of thousands of clusters).
inline void AddContiguousFile(Fat16Volume& v, const std::string& name, const std::string& data, uint16_t first) {
  v.AddFile("\\" + name, "");
  const uint32_t clusters = static_cast<uint32_t>((data.size() + v.BytesPerCluster() - 1) / v.BytesPerCluster());
  for (uint32_t i = 0; i < clusters; ++i) v.SetFatEntry(first + i, i + 1 < clusters ? first + i + 1 : 0xFFFF);
  std::copy(data.begin(), data.end(), v.bytes().begin() + static_cast<std::ptrdiff_t>(v.ClusterOffset(first)));
  const size_t at = v.DirEntryOffset("\\", *v.FindEntry("\\", name));
  Store16(v.bytes(), at + 26, clusters ? first : 0);
  Store32(v.bytes(), at + 28, static_cast<uint32_t>(data.size()));
}

// The first cluster of the file a lookup finds, or kNone; of the subdirectory, or 0.
constexpr int kNone = -1;
inline int FileAt(Partition& part, uint16_t directory, const std::string& name) {
  std::optional<FoundEntry> found = FindFile(part, directory, name);
  return found ? found->entry.first_cluster() : kNone;
}
inline int SubdirectoryAt(Partition& part, uint16_t directory, const std::string& name) {
  std::optional<FoundEntry> found = FindSubdirectory(part, directory, name);
  return found ? found->entry.first_cluster() : 0;
}

class EngineTest : public SessionTest {
 protected:
  void SetUp() override { session_.console.SetVerboseMode(false); }

  // Places the volume on a disk, saves it and mounts it; the test fails if the mount does.
  void Mount(const Fat16Volume& volume) { MountDisk(DiskImage::WithVolume(volume, 2, 0xDE, kFirstSector), volume); }
  // A disk whose slot 2 holds `volume` at kFirstSector.
  void MountDisk(const DiskImage& disk, const Fat16Volume& volume) {
    sectors_ = volume.TotalSectors();
    ASSERT_EQ(session_.Mount(disk, image()), 0);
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
