// Every kind of medium the tool makes from the package folder boots under qemu (SeaBIOS,
// TCG) to the banner with the version of the package's DIAGS\VornDiag.ini on COM1; the
// hard disk, USB drive and CD images boot to the same banner under OVMF (UEFI) as well.
#include "imgforge_fixture.h"
#include "support/ovmf.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace imgforge_test {
namespace {

// The version line of the package's version file: the line after "[DiagVersion]".
std::string PackageVersion() {
  std::ifstream in(std::string(kPackageDir) + "/DIAGS/VornDiag.ini");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("[DiagVersion]", 0) != 0) continue;
    std::getline(in, line);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.pop_back();
    return line;
  }
  return "";
}

struct Medium {
  const char* name;
  std::vector<std::string> args;  // after media.cfg
  std::vector<std::string> drive;  // qemu's, IMG for the image
};

// The medium made by the tool from the package folder, as image.
void Forge(const Medium& medium, const std::string& image) {
  fixture::ProcessOptions forge;
  forge.argv = {kImgforge, "media.cfg"};
  forge.argv.insert(forge.argv.end(), medium.args.begin(), medium.args.end());
  forge.argv.push_back("-i" + image);
  forge.cwd = kPackageDir;
  forge.timeoutSeconds = 60;
  fixture::ProcessResult made = fixture::RunProcess(forge);
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

std::vector<std::string> DriveArgs(const Medium& medium, const std::string& image) {
  std::vector<std::string> args;
  for (std::string arg : medium.drive) {
    if (size_t at = arg.find("IMG"); at != std::string::npos) arg.replace(at, 3, image);
    args.push_back(arg);
  }
  return args;
}

void PrintTo(const Medium& medium, std::ostream* os) { *os << medium.name; }

class MediaBootTest : public ::testing::TestWithParam<Medium> {};

TEST_P(MediaBootTest, BootsToTheBannerWithThePackageVersion) {
  // The build makes it (with nasm): without it the package is broken.
  ASSERT_TRUE(std::filesystem::exists(std::string(kPackageDir) + "/BOOT/stage2.bin"))
      << "the package folder has no boot program (BOOT/stage2.bin)";
  fixture::TempDir dir;
  std::string image = dir.File("medium.img");
  ASSERT_NO_FATAL_FAILURE(Forge(GetParam(), image));

  fixture::ProcessOptions qemu;
  qemu.argv = {"qemu-system-x86_64", "-accel", "tcg", "-nic", "none", "-display", "none", "-serial", "stdio",
               "-monitor", "none", "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"};
  for (const std::string& arg : DriveArgs(GetParam(), image)) qemu.argv.push_back(arg);
  qemu.env = {"PATH=/usr/bin:/bin"};
  qemu.timeoutSeconds = 10;
  fixture::ProcessResult run = fixture::RunProcess(qemu);
  EXPECT_FALSE(run.timedOut) << run.out;
  std::string version = PackageVersion();
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(run.out, "Diagnostics medium, version " + version + "\r\n") << run.err;
  EXPECT_EQ(run.exitCode, 1) << run.err;  // the debug-exit status of a banner with a version
}

const std::vector<std::string> kHardDisk = {"-drive", "file=IMG,format=raw,if=ide"};
INSTANTIATE_TEST_SUITE_P(
    Kinds, MediaBootTest,
    ::testing::Values(Medium{"Hdd", {"HDD", "-vA05"}, kHardDisk},
                      Medium{"Flash", {"FLASH", "-vA05", "-t4128768"}, kHardDisk},
                      Medium{"Diskette", {"DISKETTE", "-vA05"}, {"-fda", "IMG"}},
                      Medium{"Disk1", {"Disk1", "-vA05"}, {"-fda", "IMG"}},
                      Medium{"Cd", {"CD", "-vA05", "-NA05"}, {"-cdrom", "IMG", "-boot", "d"}}),
    [](const ::testing::TestParamInfo<Medium>& info) { return std::string(info.param.name); });

class UefiMediaBootTest : public ::testing::TestWithParam<Medium> {};

TEST_P(UefiMediaBootTest, BootsUnderOvmfToTheBannerWithThePackageVersion) {
  fixture::TempDir dir;
  std::string image = dir.File("medium.img");
  ASSERT_NO_FATAL_FAILURE(Forge(GetParam(), image));
  fixture::OvmfBoot boot;
  boot.media = DriveArgs(GetParam(), image);
  fixture::ProcessResult run = fixture::BootOvmf(boot);
  EXPECT_FALSE(run.timedOut) << run.out;
  std::string version = PackageVersion();
  ASSERT_FALSE(version.empty());
  // The console's line (OVMF mirrors it to the serial port) and the application's own.
  EXPECT_EQ(fixture::LinesWith(run.out, "Diagnostics medium"),
            std::vector<std::string>(2, "Diagnostics medium, version " + version))
      << run.out;
  EXPECT_EQ(run.exitCode, 1) << run.err;  // the debug-exit status of a banner with a version
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UefiMediaBootTest,
    ::testing::Values(Medium{"Hdd", {"HDD", "-vA05"}, kHardDisk},
                      Medium{"Flash", {"FLASH", "-vA05", "-t4128768"}, kHardDisk},
                      Medium{"Cd", {"CD", "-vA05", "-NA05"}, {"-cdrom", "IMG"}}),
    [](const ::testing::TestParamInfo<Medium>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace imgforge_test
