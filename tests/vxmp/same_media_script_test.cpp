// The media vxmp makes are the same bytes whichever build made them: an HDD
// image, an ISO image, a CD burned onto a simulated writer, a USB flash drive
// and a diskette set, each made once by the program under test and once by
// this build's own vxmp, in one package folder (so the sources are the same
// files with the same dates) with the image tool's ids and dates fixed
// (SOURCE_DATE_EPOCH, which the tool's wrapper gives it: vxmp passes no
// environment on); the two runs show the same lines, their media are compared
// byte for byte, and the program under test's HDD image, ISO and CD boot to
// the banner under SeaBIOS and OVMF. In the wine pass that is vxmp.exe
// against the Linux build's vxmp.
#include "device_fixture.h"
#include "media_fixture.h"
#include "support/ovmf.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using vxmp_test::ProgramRun;

// Where a medium ends up: a file of the package folder or a simulated drive.
struct Product {
  enum class Place { kPackage, kDrive } place;
  std::string name;
};

// How the first product boots: as a hard disk, as a CD, or not here (the
// wine pass boots those in MediaBootScript).
enum class Boot { kNone, kDisk, kCd };

struct Flow {
  const char* name;
  const char* script;
  std::vector<Product> products;
  Boot boot;
};

const Product kWriterLog{Product::Place::kDrive, "sr0.log"};  // the MMC commands, CDB bytes and all
const std::vector<Flow> kFlows = {
    {"hdd image",
     "press 1001\nexpect-dialog 106\npress 1\nexpect-box Success! | The image file was successfully created.\n"
     "press 1045\nwait-exit\n",
     {{Product::Place::kPackage, "diags.img"}},
     Boot::kDisk},
    {"iso image",
     "press 1002\nexpect-dialog 109\npress 1\nexpect-box Success! | The CD ISO image file was successfully created.\n"
     "press 1045\nwait-exit\n",
     {{Product::Place::kPackage, "diags.iso"}},
     Boot::kCd},
    {"cd burn",
     "press 1002\nexpect-dialog 109\ncheck 1029 on\nexpect-text 1016 Burn CD\npress 1\nexpect-dialog 112\npress 1\n"
     "expect-box Success! | The diagnostics were successfully copied to the CD.\npress 1045\nwait-exit\n",
     {{Product::Place::kDrive, "sr0.disc"}, kWriterLog},
     Boot::kCd},
    {"usb flash drive",
     "press 1000\nexpect-dialog 105\npress 1\n"
     "expect-box Success! | The diagnostics were successfully installed on the USB flash drive.\n"
     "press 1045\nwait-exit\n",
     {{Product::Place::kDrive, "sdb"}},
     Boot::kNone},
    {"diskette set",
     "press 1003\nexpect-dialog 107\npress 1\nexpect-text 1022 Ready to create diskette 1 of 2 ...\npress 1\n"
     "expect-text 1022 Ready to create diskette 2 of 2 ...\npress 1\n"
     "expect-box Success! | The diskette set was successfully created.\npress 1045\nwait-exit\n",
     {{Product::Place::kPackage, "standin.kept.1"}, {Product::Place::kPackage, "standin.kept.2"}},
     Boot::kNone},
};

// One build's side of the comparison: a package folder with its vxmp and
// its real image tool behind the stand-in (the Linux vxmp would start an
// imgforge.exe beside its imgforge, so each build has a folder of its own).
struct Side {
  vxmp_test::TempFolder folder;
  std::string program;  // the command that runs the folder's copy
};

// The package's sources in to, with the dates they have in from (the media
// hold them), folders after their files.
void CopyWithDates(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive);
  std::vector<fs::path> entries = {from};
  if (fs::is_directory(from)) {
    for (const auto& entry : fs::recursive_directory_iterator(from)) entries.push_back(entry.path());
  }
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) { return a > b; });
  for (const fs::path& entry : entries) {
    fs::path target = entry == from ? to : to / fs::relative(entry, from);
    fs::last_write_time(target, fs::last_write_time(entry));
  }
}

class SameMediaScript : public ::testing::Test {
 protected:
  SameMediaScript() {
    const fixture::ProgramUnderTest& vxmp = vxmp_test::VxmpUnderTest();
    const fixture::ProgramUnderTest& standin = vxmp_test::StandinUnderTest();
    const fixture::ProgramUnderTest& tool = fixture::Imgforge();
    fs::path built = vxmp_test::BuiltPackage();
    for (const char* input : {"BOOT", "DIAGS", "Version.txt", "media.cfg"}) {
      fs::copy(built / input, reference_.folder.Path() / input, fs::copy_options::recursive);
      CopyWithDates(reference_.folder.Path() / input, tested_.folder.Path() / input);
    }
    Lay(reference_, vxmp.BuiltPath(), standin.BuiltPath(), tool.BuiltPath(), false);
    Lay(tested_, vxmp.Path(), standin.Path(), tool.Path(), vxmp.Emulated());
  }

  static void Lay(Side& side, const std::string& vxmp, const std::string& standin, const std::string& tool,
                  bool emulated) {
    const fs::path& folder = side.folder.Path();
    fs::copy_file(vxmp, folder / (emulated ? "vxmp.exe" : "vxmp"));
    fs::copy_file(standin, folder / (emulated ? "imgforge.exe" : "imgforge"));
    side.folder.Write("standin.exec", tool + "\n");
    side.folder.Write("standin.keep", "");
    side.folder.Write("standin.env", "SOURCE_DATE_EPOCH=1700000000\n");
    side.program = emulated ? vxmp_test::CopyCommand(folder / "vxmp.exe") : (folder / "vxmp").string();
  }

  // Runs flow on side with a simulated root of its own (a blank CD-R in a
  // writer, a flash drive, a diskette drive) and takes its products out of
  // the package folder and the drives: their bytes, in order.
  static std::vector<std::string> Make(const Flow& flow, const Side& side, ProgramRun* run) {
    vxmp_test::SimRoot root;
    root.AddCdDrive("sr0", "vendor = VORNSIM\nproduct = CDRW 4000\nrevision = 1.0\nserial = SIM0001\n"
                           "writes = cd-r cd-rw\nmedium = cd-r\ndisc = blank\n");
    root.AddDisk("sdb", vxmp_test::FlashDrive(16000000));
    vxmp_test::AddFloppy(root, "fd0", "2:0");
    *run = vxmp_test::RunVxmpScript(flow.script, "VXMP_BACKEND=headless VXMP_SYSROOT=" + root.Root().string(), "",
                                    side.program);
    std::vector<std::string> bytes;
    for (const Product& product : flow.products) {
      fs::path path = product.place == Product::Place::kDrive ? root.Dev(product.name) : side.folder.Path() / product.name;
      bytes.push_back(side.folder.Read(path));
    }
    // The images made and kept in the package folder, so that the next run's are numbered from 1.
    for (const auto& entry : fs::directory_iterator(side.folder.Path())) {
      std::string name = entry.path().filename().string();
      if (name.rfind("standin.kept.", 0) == 0 || name.rfind("diags.", 0) == 0) fs::remove(entry.path());
    }
    return bytes;
  }

  Side reference_, tested_;
};

TEST_F(SameMediaScript, EveryFlowMakesTheReferenceBuildsBytesAndTheMediaBoot) {
  SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired, "the USB flow and the burn are for root only");
  for (const Flow& flow : kFlows) {
    SCOPED_TRACE(flow.name);
    ProgramRun reference, tested;
    std::vector<std::string> expected = Make(flow, reference_, &reference);
    ASSERT_EQ(reference.exitCode, 0) << reference.output;
    std::vector<std::string> made = Make(flow, tested_, &tested);
    ASSERT_EQ(tested.exitCode, 0) << tested.output;
    EXPECT_EQ(tested.output, reference.output);
    ASSERT_EQ(made.size(), expected.size());
    for (size_t i = 0; i < made.size(); ++i) {
      SCOPED_TRACE(flow.products[i].name);
      EXPECT_FALSE(made[i].empty());
      if (flow.products[i].name == kWriterLog.name) {
        EXPECT_EQ(made[i], expected[i]);  // text: a difference shows
      } else {
        EXPECT_TRUE(made[i] == expected[i]) << "the media differ: " << made[i].size() << " and "
                                            << expected[i].size() << " bytes";
      }
    }
    if (flow.boot == Boot::kNone) continue;
    // The tested build's medium, as its first product holds it.
    std::string medium = (tested_.folder.Path() / "medium").string();
    tested_.folder.Write("medium", made[0]);
    std::vector<std::string> drive = {"-drive", "file=" + medium + ",format=raw,if=ide"};
    if (flow.boot == Boot::kCd) drive = {"-cdrom", medium};
    fixture::OvmfBoot uefi;
    uefi.media = drive;
    if (flow.boot == Boot::kCd) drive.insert(drive.end(), {"-boot", "d"});
    vxmp_test::ExpectBootsToTheBanner(drive);
    fixture::ProcessResult run = fixture::BootOvmf(uefi);
    EXPECT_EQ(fixture::LinesWith(run.out, "Diagnostics medium"),
              std::vector<std::string>{"Diagnostics medium, version A05"})
        << run.out;
    fs::remove(medium);
  }
}

}  // namespace
