// The built vxmp with the real imgforge on substitute drives: a USB flash
// drive and a diskette set hold exactly the images the tool built, and they
// boot under qemu (SeaBIOS, TCG) to the banner with the package's version; the
// USB drive under OVMF too, as a UEFI machine starts it.
#include "device_fixture.h"
#include "media_fixture.h"
#include "support/ovmf.h"
#include "support/tools.h"
#include "update_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using vxmp_test::BuiltPackage;
using vxmp_test::DevicePackage;
using vxmp_test::ProgramRun;
namespace fs = std::filesystem;

// The package folder of the build, with the real tool behind the recording
// stand-in, which keeps each image it built (standin.cpp).
class RealToolPackage : public DevicePackage {
 public:
  RealToolPackage() {
    for (const char* folder : {"DIAGS", "BOOT"}) {
      fs::copy(fs::path(BuiltPackage()) / folder, Path() / folder, fs::copy_options::recursive);
    }
    fs::copy_file(fs::path(BuiltPackage()) / "media.cfg", Path() / "media.cfg");
    Write("standin.exec", fixture::Imgforge().Path() + "\n");
    Write("standin.keep", "");
  }
  std::string Kept(int n) const { return Read("standin.kept." + std::to_string(n)); }
};

class MediaBootScript : public vxmp_test::ScriptTest {
 protected:
  // The package's program on this test's backend.
  ProgramRun Run(const std::string& script, const std::string& args = "", const std::string& env = "") const {
    return RunVxmp(script, package_.Environment(env), args, package_.Program());
  }
  void SetUp() override {
    ScriptTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The build makes both: without them the package is broken.
    ASSERT_TRUE(fs::exists(fs::path(BuiltPackage()) / "BOOT/stage2.bin")) << "the package folder has no boot program";
    ASSERT_TRUE(fs::exists(fixture::Imgforge().Path())) << "the package folder has no imgforge";
  }
  // The window backend cannot change what the tool put on the drive, so the
  // slow boots run once, in the headless run.
  bool BootsHere() const { return GetParam() == vxmp_test::ScriptBackend::Headless; }
  RealToolPackage package_;
};

TEST_P(MediaBootScript, AUsbFlashDriveHoldsTheToolsImageAndBoots) {
  SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired, "the USB flow is for root only");
  vxmp_test::SysfsDisk drive;
  drive.size = 16000000;
  drive.description =
      "vendor = VORNSIM\nproduct = FLASH DISK\nrevision = 1.00\nserial = REAL1\nremovable = yes\n"
      "medium = present\n";
  package_.Root().AddDisk("sdb", drive);
  ProgramRun run = Run(
      "expect-dialog 101\npress 1000\nexpect-dialog 105\npress 1\n"
      "expect-box Success! | The diagnostics were successfully installed on the USB flash "
      "drive.\npress 1045\nwait-exit\n");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<vxmp_test::StandinRun> tools = vxmp_test::ReadStandinLog(package_.Path() / "standin.log");
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0].args[3], "-t31250");  // the whole drive
  std::string image = package_.Kept(1);
  ASSERT_EQ(image.size(), 16000000u);
  EXPECT_TRUE(package_.Root().Read(package_.Root().Dev("sdb")) == image) << "the drive is not the tool's image";
  EXPECT_TRUE(package_.TempFiles().empty());
  if (!BootsHere()) return;
  std::string device = package_.Root().Dev("sdb").string();
  vxmp_test::ExpectBootsToTheBanner({"-drive", "file=" + device + ",format=raw,if=ide"});
  fixture::OvmfBoot uefi;
  uefi.media = {"-drive", "file=" + device + ",format=raw,if=ide"};
  fixture::ProcessResult uefiRun = fixture::BootOvmf(uefi);
  // The console's line, which OVMF shows on the serial terminal as well: once.
  EXPECT_EQ(fixture::LinesWith(uefiRun.out, "Diagnostics medium"),
            std::vector<std::string>{"Diagnostics medium, version A05"})
      << uefiRun.out;
}

TEST_P(MediaBootScript, ADisketteSetOfTwoWritesEachImageAndTheLastBoots) {
  package_.Write("media.cfg",
                 "[Disk1]\nSource = DIAGS\nLabel = ONE %v\nBoot = BOOT\n"
                 "[Disk2]\nSource = DIAGS\nLabel = TWO %v\nBoot = BOOT\n");
  vxmp_test::AddFloppy(package_.Root(), "fd0", "2:0");
  ProgramRun run = Run(
      "expect-dialog 101\npress 1003\nexpect-dialog 107\npress 1\n"
      "expect-text 1022 Ready to create diskette 1 of 2 ...\npress 1\n"
      "expect-text 1022 Ready to create diskette 2 of 2 ...\npress 1\n"
      "expect-box Success! | The diskette set was successfully created.\npress 1045\nwait-exit\n");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::string first = package_.Kept(1), second = package_.Kept(2);
  ASSERT_EQ(first.size(), vxmp_test::kDisketteBytes);
  ASSERT_EQ(second.size(), vxmp_test::kDisketteBytes);
  EXPECT_FALSE(first == second);
  // The first one was read back before the second was asked for; the drive
  // keeps the last.
  EXPECT_TRUE(package_.Root().Read(package_.Root().Dev("fd0")) == second);
  if (!BootsHere()) return;
  vxmp_test::ExpectBootsToTheBanner({"-fda", package_.Root().Dev("fd0").string()});
}

VXMP_ON_BOTH_BACKENDS(MediaBootScript);

}  // namespace
