// FLASH images of every size from the smallest the tool makes to the largest: the smallest
// and the eight after it, a sweep that grows by three quarters a step, and every size where
// the cluster size changes with the ones around it. Each has its data area on a multiple of the cluster size
// and of 8 sectors of the disk, passes fsck.fat and is mounted by the partition shell.
#include "imgforge_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace imgforge_test {
namespace {

constexpr uint32_t kPartitionStart = 2048;
constexpr uint32_t kLargest = 4128768;

uint32_t Load16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

class FlashLayoutTest : public ::testing::Test {
 protected:
  FlashLayoutTest() {
    package_.SampleTree();
    package_.FakeBoot(3);
    package_.Config("[FLASH]\nSource = DIAGS\nBoot = BOOT\n");
  }

  // The sectors per cluster of the image of that size, 0 when the tool made none.
  unsigned Build(uint32_t sectors) {
    fixture::ProcessResult run =
        package_.Run({"media.cfg", "FLASH", "-vA05", "-t" + std::to_string(sectors), "-iflash.img"});
    if (run.exitCode != 0) {
      EXPECT_EQ(run.exitCode, 20) << sectors << ": " << run.err;  // too small, nothing else
      return 0;
    }
    return ReadRange(Image(), uint64_t{kPartitionStart} * 512, 512)[13];
  }

  std::string Image() const { return package_.File("flash.img"); }

  // The smallest size in (low, high] whose cluster size differs from that of low.
  uint32_t NextChange(uint32_t low, uint32_t high) {
    unsigned at = Build(low);
    while (high - low > 1) {
      uint32_t mid = low + (high - low) / 2;
      (Build(mid) == at ? low : high) = mid;
    }
    return high;
  }

  // The sectors per cluster of the image of that size.
  unsigned ExpectLayout(uint32_t sectors) {
    SCOPED_TRACE(sectors);
    unsigned spc = Build(sectors);
    EXPECT_NE(spc, 0u);
    if (spc == 0) return 0;
    std::vector<uint8_t> boot = ReadRange(Image(), uint64_t{kPartitionStart} * 512, 512);
    uint32_t dataStart = kPartitionStart + Load16(boot, 14) + 2 * Load16(boot, 22) + Load16(boot, 17) / 16;
    EXPECT_EQ(dataStart % spc, 0u) << "data area at sector " << dataStart << ", clusters of " << spc;
    EXPECT_EQ(dataStart % 8, 0u) << "data area at sector " << dataStart;
    EXPECT_GE(Load16(boot, 14), 4u);  // the boot sector and the three sectors of the second stage
    fixture::ToolResult fsck = fixture::FsckPartition(Image(), kPartitionStart, sectors - kPartitionStart);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
    fixture::ProcessResult dir = ShellListsTests(Image());
    EXPECT_EQ(dir.exitCode, 0) << dir.out;
    EXPECT_NE(dir.out.find("cpu.tst"), std::string::npos) << dir.out;
    return spc;
  }

  Package package_;
};

TEST_F(FlashLayoutTest, EverySizeHasAnAlignedDataAreaAndIsClean) {
  // The smallest: every size below it is refused as too small.
  uint32_t low = kPartitionStart, high = 20000;
  ASSERT_NE(Build(high), 0u);
  while (high - low > 1) {
    uint32_t mid = low + (high - low) / 2;
    (Build(mid) == 0 ? low : high) = mid;
  }
  const uint32_t smallest = high;
  std::set<uint32_t> sizes;
  for (uint32_t s = smallest; s < smallest + 9; ++s) sizes.insert(s);  // every alignment of the end
  for (uint64_t s = smallest; s < kLargest; s = s * 2 - s / 4) sizes.insert(static_cast<uint32_t>(s));
  sizes.insert(kLargest - 1);
  sizes.insert(kLargest);
  // Where the cluster size changes: the last size of one and the first of the next.
  std::vector<uint32_t> sweep(sizes.begin(), sizes.end());
  for (size_t i = 1; i < sweep.size(); ++i) {
    if (Build(sweep[i - 1]) == Build(sweep[i])) continue;
    uint32_t change = NextChange(sweep[i - 1], sweep[i]);
    sizes.insert({change - 1, change, change + 1});
  }
  std::set<unsigned> clusterSizes;
  for (uint32_t s : sizes) clusterSizes.insert(ExpectLayout(s));
  EXPECT_EQ(clusterSizes, (std::set<unsigned>{1, 2, 4, 8, 16, 32, 64}));
}

}  // namespace
}  // namespace imgforge_test
