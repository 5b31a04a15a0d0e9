// The UEFI application boots under OVMF from the media kinds a UEFI machine starts: a FAT16
// partition of an MBR disk, a bare FAT volume and a CD's EFI El Torito entry, each made
// with the real tools (mkfs.fat, mtools, sfdisk, xorriso).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/ovmf.h"
#include "support/disk_image.h"
#include "support/tools.h"

namespace fixture {
namespace {

constexpr uint32_t kPartitionStart = 2048;
constexpr uint32_t kDiskSectors = 65536;
const std::string kIni = "; diagnostics of this medium\r\n[DiagVersion]\r\nA05\r\n";
const std::string kBannerA05 = "Diagnostics medium, version A05";
const std::string kBannerUnknown = "Diagnostics medium, version unknown (no \\DIAGS\\VORNDIAG.INI)";

void Run(const std::vector<std::string>& argv) {
  const ToolResult r = RunTool(argv);
  ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
}

// The application as \EFI\BOOT\BOOTX64.EFI (unless `app` is false) and `ini` as
// \DIAGS\VORNDIAG.INI (unless it is absent) on the volume at firstSector.
void FillVolume(const std::string& image, uint32_t firstSector, bool app, const std::optional<std::string>& ini) {
  if (app) {
    for (const char* dir : {"\\EFI", "\\EFI\\BOOT"}) ASSERT_EQ(Mmd(image, firstSector, dir).exitCode, 0);
    ASSERT_EQ(McopyIn(image, firstSector, "\\EFI\\BOOT\\BOOTX64.EFI", ReadFile(EFI_APP)).exitCode, 0);
  }
  if (ini) {
    ASSERT_EQ(Mmd(image, firstSector, "\\DIAGS").exitCode, 0);
    ASSERT_EQ(McopyIn(image, firstSector, "\\DIAGS\\VORNDIAG.INI", *ini).exitCode, 0);
  }
}

// A bare volume without partition table; mkfs.fat picks FAT12 for a diskette's size.
void MakeBareVolume(const std::string& image, uint32_t kib, bool app, const std::optional<std::string>& ini) {
  Run({"mkfs.fat", "-C", "-n", "DIAGS", image, std::to_string(kib)});
  FillVolume(image, 0, app, ini);
}

// An MBR disk with one active FAT16 partition, as imgforge lays out HDD and FLASH images.
void MakeMbrDisk(const std::string& image, bool app, const std::optional<std::string>& ini) {
  WriteFile(image, "");
  std::filesystem::resize_file(image, uint64_t{kDiskSectors} * kSectorSize);
  ProcessOptions sfdisk;
  sfdisk.argv = {"sfdisk", "-q", image};
  sfdisk.stdinText = "start=" + std::to_string(kPartitionStart) + ", type=6, bootable\n";
  sfdisk.timeoutSeconds = 60;
  ProcessResult r = RunProcess(sfdisk);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Run({"mkfs.fat", "-F", "16", "-n", "DIAGS", "--offset", std::to_string(kPartitionStart), image,
       std::to_string((kDiskSectors - kPartitionStart) / 2)});
  FillVolume(image, kPartitionStart, app, ini);
}

// A CD whose only boot entry is for EFI: efi.img, a FAT image with the application and the
// version file, as an El Torito no-emulation image.
void MakeCd(const TempDir& dir, const std::string& iso) {
  const std::string tree = dir.File("tree");
  std::filesystem::create_directory(tree);
  MakeBareVolume(tree + "/efi.img", 1440, true, kIni);
  Run({"xorriso", "-as", "mkisofs", "-quiet", "-V", "DIAGS", "-o", iso, "-e", "efi.img", "-no-emul-boot", tree});
}

std::vector<std::string> Drive(const std::string& image) {
  return {"-drive", "file=" + image + ",format=raw,if=ide"};
}

void ExpectBanner(const ProcessResult& run, const std::string& banner) {
  EXPECT_FALSE(run.timedOut) << run.out;
  // The console's line, which OVMF shows on the serial terminal as well: once.
  EXPECT_EQ(LinesWith(run.out, "Diagnostics medium"), std::vector<std::string>{banner}) << run.out;
}

enum class Medium { kMbrDisk, kBareVolume, kCd, kSecondDiskWithoutIni };

struct BootCase {
  const char* name;
  Medium medium;
  std::string ini;
  std::string banner;
};

void PrintTo(const BootCase& c, std::ostream* os) { *os << c.name; }

// A version file of several clusters: the header comes after 3 KiB of comments, indented and
// in another case, and the version line is longer than the 31 characters taken.
std::string LongIni() {
  std::string ini;
  while (ini.size() < 3000) ini += "; " + std::string(70, 'c') + "\r\n";
  return ini + "  [diagversion] of this tree\r\nX1234567890123456789012345678901234567890\r\n";
}

class EfiBootTest : public ::testing::TestWithParam<BootCase> {};

TEST_P(EfiBootTest, PrintsTheBannerOfItsOwnVolumeAndEndsQemu) {
  const BootCase& c = GetParam();
  TempDir dir;
  OvmfBoot boot;
  switch (c.medium) {
    case Medium::kMbrDisk:
      MakeMbrDisk(dir.File("disk.img"), true, c.ini);
      boot.media = Drive(dir.File("disk.img"));
      break;
    case Medium::kBareVolume:
      MakeBareVolume(dir.File("volume.img"), 1440, true, c.ini);
      boot.media = Drive(dir.File("volume.img"));
      break;
    case Medium::kCd:
      MakeCd(dir, dir.File("cd.iso"));
      boot.media = {"-cdrom", dir.File("cd.iso")};
      break;
    case Medium::kSecondDiskWithoutIni:
      // The firmware passes over the first disk (no application) and boots the second,
      // whose volume has no version file: the one on the first disk is not ours to read.
      MakeBareVolume(dir.File("data.img"), 1440, false, c.ini);
      MakeMbrDisk(dir.File("disk.img"), true, std::nullopt);
      boot.media = Drive(dir.File("data.img"));
      for (const std::string& arg : Drive(dir.File("disk.img"))) boot.media.push_back(arg);
      break;
  }
  if (HasFatalFailure()) return;
  const ProcessResult run = BootOvmf(boot);
  ExpectBanner(run, c.banner);
  // The BIOS second stage's debug-exit values: 0 with a version, 1 without.
  EXPECT_EQ(run.exitCode, c.banner == kBannerUnknown ? 3 : 1) << "the debug-exit status";
}

INSTANTIATE_TEST_SUITE_P(
    Media, EfiBootTest,
    ::testing::Values(BootCase{"MbrDiskFat16", Medium::kMbrDisk, kIni, kBannerA05},
                      BootCase{"BareFat12LongVersionFile", Medium::kBareVolume, LongIni(),
                               "Diagnostics medium, version X123456789012345678901234567890"},
                      BootCase{"CdEfiEntry", Medium::kCd, kIni, kBannerA05},
                      BootCase{"OwnVolumeWithoutVersionFile", Medium::kSecondDiskWithoutIni,
                               "[DiagVersion]\r\nB99\r\n", kBannerUnknown}),
    [](const ::testing::TestParamInfo<BootCase>& info) { return std::string(info.param.name); });

// Without the debug-exit device the application waits for a key so that a person can read
// the banner, then shuts the machine down: qemu ends on its own with status 0.
TEST(EfiBoot, ShutsTheMachineDownAfterAKey) {
  TempDir dir;
  MakeMbrDisk(dir.File("disk.img"), true, kIni);
  if (HasFatalFailure()) return;
  OvmfBoot boot;
  boot.media = Drive(dir.File("disk.img"));
  boot.debugExit = false;
  boot.keyAfter = kBannerA05 + "\r\n";
  const ProcessResult run = BootOvmf(boot);
  ExpectBanner(run, kBannerA05);
  EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
}  // namespace fixture
