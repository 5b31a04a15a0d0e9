// Every kind of medium the tool makes from the package folder boots under qemu (SeaBIOS,
// TCG) to the banner with the version of the package's DIAGS\VornDiag.ini, once where a
// user sees it: on the screen (and its copy on COM1), or on the serial terminal that
// SeaBIOS makes of the screen under -nographic. The hard disk, USB drive and CD images boot
// to the same banner under OVMF (UEFI) as well, and signed with a key the firmware trusts,
// under OVMF with Secure Boot on, which refuses them unsigned.
#include "imgforge_fixture.h"
#include "support/ovmf.h"
#include "support/seabios.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace imgforge_test {
namespace {

// The version line of the package's version file: the line after "[DiagVersion]".
std::string PackageVersion() {
  std::ifstream in(PackageDir() + "/DIAGS/VornDiag.ini");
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

// The medium made by the tool from the media.cfg of folder (the package folder unless
// given), as image.
void Forge(const Medium& medium, const std::string& image, const std::string& folder = PackageDir()) {
  std::vector<std::string> args = {"media.cfg"};
  args.insert(args.end(), medium.args.begin(), medium.args.end());
  args.push_back("-i" + image);
  fixture::ProcessOptions forge;
  forge.cwd = folder;
  forge.timeoutSeconds = 60;
  fixture::ProcessResult made = fixture::Imgforge().Run(args, forge);
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

std::string Banner() { return "Diagnostics medium, version " + PackageVersion(); }

std::vector<std::string> DriveArgs(const Medium& medium, const std::string& image) {
  std::vector<std::string> args;
  for (std::string arg : medium.drive) {
    if (size_t at = arg.find("IMG"); at != std::string::npos) arg.replace(at, 3, image);
    args.push_back(arg);
  }
  return args;
}

void PrintTo(const Medium& medium, std::ostream* os) { *os << medium.name; }

// The second stage's stop value after a banner with a version.
constexpr int kVersionShown = 0;

class MediaBootTest : public ::testing::TestWithParam<Medium> {
 protected:
  fixture::BiosRun Boot(fixture::BiosConsole console) {
    // The build makes it (with nasm): without it the package is broken.
    if (!std::filesystem::exists(PackageDir() + "/BOOT/stage2.bin")) {
      ADD_FAILURE() << "the package folder has no boot program (BOOT/stage2.bin)";
      return {};
    }
    fixture::TempDir dir;
    std::string image = dir.File("medium.img");
    Forge(GetParam(), image);
    if (HasFatalFailure()) return {};
    return fixture::BootBios({.media = DriveArgs(GetParam(), image), .console = console});
  }
};

// With a video card and COM1 of its own: the banner on the screen, its copy on COM1.
TEST_P(MediaBootTest, BootsToTheBannerWithThePackageVersion) {
  ASSERT_FALSE(PackageVersion().empty());
  fixture::BiosRun run = Boot(fixture::BiosConsole::kScreen);
  EXPECT_FALSE(run.timedOut) << run.log;
  EXPECT_TRUE(run.textMode);
  EXPECT_EQ(fixture::RowsWith(run.screen, "Diagnostics medium"), std::vector<std::string>{Banner()}) << run.log;
  EXPECT_EQ(run.serial, Banner() + "\r\n");
  EXPECT_EQ(run.status, kVersionShown) << run.log;
}

// Under -nographic SeaBIOS shows the screen on COM1 itself, so the banner comes once there
// (the boot program writes no copy of its own), and on the screen.
TEST_P(MediaBootTest, BootsToTheBannerOnceOnTheSerialTerminal) {
  ASSERT_FALSE(PackageVersion().empty());
  fixture::BiosRun run = Boot(fixture::BiosConsole::kSerialTerminal);
  EXPECT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(fixture::LinesWith(run.serial, "iagnostics"), std::vector<std::string>{Banner()}) << run.log;
  EXPECT_EQ(fixture::RowsWith(run.screen, "Diagnostics medium"), std::vector<std::string>{Banner()}) << run.log;
  EXPECT_EQ(run.status, kVersionShown) << run.log;
}

const std::vector<std::string> kHardDisk = {"-drive", "file=IMG,format=raw,if=ide"};
// The image written raw to a USB drive (xHCI, or EHCI), as dd, Etcher or Rufus in DD
// mode write a CD image.
const std::vector<std::string> kUsbDrive = {"-device", "qemu-xhci", "-drive", "if=none,id=stick,file=IMG,format=raw",
                                            "-device", "usb-storage,drive=stick"};
const std::vector<std::string> kEhciUsbDrive = {"-device", "usb-ehci", "-drive", "if=none,id=stick,file=IMG,format=raw",
                                                "-device", "usb-storage,drive=stick"};
INSTANTIATE_TEST_SUITE_P(
    Kinds, MediaBootTest,
    ::testing::Values(Medium{"Hdd", {"HDD", "-vA05"}, kHardDisk},
                      Medium{"Flash", {"FLASH", "-vA05", "-t4128768"}, kHardDisk},
                      Medium{"Diskette", {"DISKETTE", "-vA05"}, {"-fda", "IMG", "-boot", "a"}},
                      Medium{"Disk1", {"Disk1", "-vA05"}, {"-fda", "IMG", "-boot", "a"}},
                      Medium{"Cd", {"CD", "-vA05", "-NA05"}, {"-cdrom", "IMG", "-boot", "d"}},
                      Medium{"CdWrittenToADisk", {"CD", "-vA05", "-NA05"}, kHardDisk},
                      Medium{"CdWrittenToAUsbDrive", {"CD", "-vA05", "-NA05"}, kUsbDrive},
                      Medium{"CdWrittenToAUsbDriveOnEhci", {"CD", "-vA05", "-NA05"}, kEhciUsbDrive}),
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
  ASSERT_FALSE(PackageVersion().empty());
  // The console's line, which OVMF shows on the serial terminal as well: once.
  EXPECT_EQ(fixture::LinesWith(run.out, "iagnostics"), std::vector<std::string>{Banner()}) << run.out;
  EXPECT_EQ(run.exitCode, 1) << run.err;  // the debug-exit status of a banner with a version
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UefiMediaBootTest,
    ::testing::Values(Medium{"Hdd", {"HDD", "-vA05"}, kHardDisk},
                      Medium{"Flash", {"FLASH", "-vA05", "-t4128768"}, kHardDisk},
                      Medium{"Cd", {"CD", "-vA05", "-NA05"}, {"-cdrom", "IMG"}},
                      Medium{"CdWrittenToAUsbDrive", {"CD", "-vA05", "-NA05"}, kUsbDrive}),
    [](const ::testing::TestParamInfo<Medium>& info) { return std::string(info.param.name); });

// SerialCopy in media.cfg overrides what the second stage sees: No keeps COM1 quiet where
// no firmware shows the screen there, Yes writes the copy where one does (a firmware that
// redirects the screen to another port than COM1, say): the terminal then shows each
// character twice, as the copy and the firmware's output come in turns.
struct SerialCopyCase {
  const char* name;
  const char* value;
  fixture::BiosConsole console;
  std::function<void(const fixture::BiosRun&)> expect;
};

void PrintTo(const SerialCopyCase& c, std::ostream* os) { *os << c.name; }

class SerialCopyTest : public ::testing::TestWithParam<SerialCopyCase> {};

TEST_P(SerialCopyTest, DecidesTheCopyOnCom1) {
  Package package;
  package.RealBoot();
  std::filesystem::copy(PackageDir() + "/DIAGS", package.File("DIAGS"),
                        std::filesystem::copy_options::recursive);
  package.Config(std::string("[DISKETTE]\nSource = DIAGS\nBoot = BOOT\nSerialCopy = ") + GetParam().value + "\n");
  fixture::TempDir dir;
  const Medium diskette{"Diskette", {"DISKETTE", "-vA05"}, {"-fda", "IMG", "-boot", "a"}};
  ASSERT_NO_FATAL_FAILURE(Forge(diskette, dir.File("floppy.img"), package.Path()));
  fixture::BiosRun run =
      fixture::BootBios({.media = DriveArgs(diskette, dir.File("floppy.img")), .console = GetParam().console});
  EXPECT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(fixture::RowsWith(run.screen, "Diagnostics medium"), std::vector<std::string>{Banner()}) << run.log;
  EXPECT_EQ(run.status, kVersionShown) << run.log;
  GetParam().expect(run);
}

std::string Doubled(const std::string& text) {
  std::string doubled;
  for (char c : text) doubled += std::string(2, c);
  return doubled;
}

INSTANTIATE_TEST_SUITE_P(
    Values, SerialCopyTest,
    ::testing::Values(SerialCopyCase{"NoOnTheScreen", "No", fixture::BiosConsole::kScreen,
                                     [](const fixture::BiosRun& run) { EXPECT_EQ(run.serial, ""); }},
                      SerialCopyCase{"AutoOnTheScreen", "auto", fixture::BiosConsole::kScreen,
                                     [](const fixture::BiosRun& run) { EXPECT_EQ(run.serial, Banner() + "\r\n"); }},
                      SerialCopyCase{"YesOnTheSerialTerminal", "YES", fixture::BiosConsole::kSerialTerminal,
                                     [](const fixture::BiosRun& run) {
                                       EXPECT_NE(run.serial.find(Doubled("Diagnostics medium")), std::string::npos)
                                           << run.log;
                                     }}),
    [](const ::testing::TestParamInfo<SerialCopyCase>& info) { return std::string(info.param.name); });

// Secure Boot on, with the snakeoil certificate in db: the media signed with its key boot
// to the banner; the package's media as they come, unsigned, are refused before the
// firmware gives up on its boot options.
class SecureBootTest : public ::testing::TestWithParam<Medium> {};

TEST_P(SecureBootTest, SignedMediumBoots) {
  TestSigningKey signing;
  Package package;
  package.RealBoot();
  std::filesystem::copy(PackageDir() + "/DIAGS", package.File("DIAGS"),
                        std::filesystem::copy_options::recursive);
  const std::string keys = "SigningKey = " + signing.key + "\nSigningCertificate = " + signing.certificate + "\n";
  package.Config("[HDD]\nSource = DIAGS\nBoot = BOOT\nSectors = 65536\n" + keys +
                 "[CD]\nSource = DIAGS\nBoot = BOOT\n" + keys);
  const std::string unsignedApplication = fixture::ReadFile(package.File("BOOT/bootx64.efi"));
  fixture::TempDir dir;
  std::string image = dir.File("medium.img");
  ASSERT_NO_FATAL_FAILURE(Forge(GetParam(), image, package.Path()));
  EXPECT_EQ(fixture::ReadFile(package.File("BOOT/bootx64.efi")), unsignedApplication) << "the package's file changed";
  fixture::OvmfBoot boot;
  boot.media = DriveArgs(GetParam(), image);
  boot.secureBoot = true;
  fixture::ProcessResult run = fixture::BootOvmf(boot);
  EXPECT_FALSE(run.timedOut) << run.out;
  EXPECT_EQ(fixture::LinesWith(run.out, "iagnostics"), std::vector<std::string>{Banner()}) << run.out;
  EXPECT_EQ(run.exitCode, 1) << run.err;
}

TEST(SecureBoot, UnsignedMediumIsRefused) {
  fixture::TempDir dir;
  const Medium hdd{"Hdd", {"HDD", "-vA05"}, kHardDisk};
  std::string image = dir.File("medium.img");
  ASSERT_NO_FATAL_FAILURE(Forge(hdd, image));
  fixture::OvmfBoot boot;
  boot.media = DriveArgs(hdd, image);
  boot.secureBoot = true;
  boot.endAfter = fixture::kNoBootOption;
  fixture::ProcessResult run = fixture::BootOvmf(boot);
  EXPECT_FALSE(run.timedOut) << run.out;
  EXPECT_EQ(fixture::LinesWith(run.out, "iagnostics"), std::vector<std::string>{}) << run.out;
  const std::vector<std::string> refused = fixture::LinesWith(run.out, "Access Denied");
  ASSERT_EQ(refused.size(), 1u) << run.out;
  EXPECT_NE(refused[0].find("HARDDISK"), std::string::npos) << refused[0];
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SecureBootTest,
    ::testing::Values(Medium{"Hdd", {"HDD", "-vA05"}, kHardDisk}, Medium{"Cd", {"CD", "-vA05", "-NA05"}, {"-cdrom", "IMG"}}),
    [](const ::testing::TestParamInfo<Medium>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace imgforge_test
