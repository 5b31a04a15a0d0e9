/*
 * Runs RunTool and FsckPartition with real programs and volumes: exit codes, merged output and
 * environment overrides first, then one healthy and four damaged volumes that the check must tell
 * apart, and last a partition that does not fit its image.
 */
#include "support/tools.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/disk_image.h"

namespace fixture {
namespace {

TEST(RunToolTest, ReportsExitCodeAndBothStreamsTogether) {
  const ToolResult missing = RunTool({"ls", "/nonexistent-fixture-path"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.output.find("nonexistent-fixture-path"), std::string::npos);
  // An unknown program raises no exception: execve fails in the child, which exits with 127.
  EXPECT_EQ(RunTool({"no-such-program-fixture"}).exitCode, 127);
}

TEST(RunToolTest, AddsMtoolsSkipCheckAndExtraEnvironment) {
  EXPECT_EQ(RunTool({"printenv", "MTOOLS_SKIP_CHECK"}).output, "1\n");
  EXPECT_EQ(RunTool({"printenv", "FIXTURE_X"}, {"FIXTURE_X=y"}).output, "y\n");
  EXPECT_EQ(RunTool({"printenv", "MTOOLS_SKIP_CHECK"}, {"MTOOLS_SKIP_CHECK=0"}).output, "0\n");
}

// The checker is only worth having if it fails damaged volumes, including the damage
// that fsck.fat -n reports with status 0.
TEST(FsckPartitionTest, FailsEachKindOfDamage) {
  struct Damage {
    const char* what;
    std::function<void(Fat16Volume&)> apply;
  };
  const Damage cases[] = {
      {"none", [](Fat16Volume&) {}},
      {"FAT copies differ", [](Fat16Volume& v) { v.SetFatEntry(100, 0xFFFF, 1); }},
      {"lost cluster", [](Fat16Volume& v) { v.SetFatEntry(100, 0xFFFF); }},
      {"size beyond the chain", [](Fat16Volume& v) { Store32(v.bytes(), v.DirEntryOffset("\\", 1) + 28, 99999); }},
      {"chain into a free cluster", [](Fat16Volume& v) { v.SetFatEntry(2, 50); }},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    Fat16Volume volume;
    // The one file in the volume. The damage at root entry 1 and FAT entry 2 is aimed at it, while
    // cluster 100 lies outside its chain.
    volume.AddFile("\\A.TXT", std::string(5000, 'a'));
    c.apply(volume);
    const DiskImage disk = DiskImage::WithVolume(volume);
    TempDir dir;
    disk.Save(dir.File("disk.img"));
    const ToolResult fsck = FsckPartition(dir.File("disk.img"), 63, volume.TotalSectors());
    // One comparison serves both ways: "none" must pass and the others must fail, so a checker
    // that rejected everything would be caught too.
    EXPECT_EQ(fsck.exitCode == 0, std::string(c.what) == "none") << fsck.output;
  }
}

// A start at sector 64 plus the disk's whole sector count ends beyond the image, so FsckPartition
// returns 1 without starting fsck.fat.
TEST(FsckPartitionTest, FailsAPartitionBeyondTheImage) {
  const DiskImage disk = DiskImage::WithVolume(Fat16Volume());
  TempDir dir;
  disk.Save(dir.File("disk.img"));
  EXPECT_NE(FsckPartition(dir.File("disk.img"), 64, disk.TotalSectors()).exitCode, 0);
}

}  // namespace
}  // namespace fixture
