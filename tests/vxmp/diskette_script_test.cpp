// The built vxmp in script mode making diskette sets on substitute drives:
// what lands on the drive, the set's dialogs and boxes, "Media not present",
// failures with their retry, the read-back, drives that are not offered, a
// selected drive that leaves the list and a drive that changed while its
// image was built.
#include "device_fixture.h"
#include "update_fixture.h"

#include <gtest/gtest.h>

namespace {

using vxmp_test::AddFloppy;
using vxmp_test::DevicePackage;
using vxmp_test::OutputBoxes;
using vxmp_test::kDisketteBytes;
using vxmp_test::Pattern;
using vxmp_test::ProgramRun;
using vxmp_test::SetFaults;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// VerifyWrites is not set here, so these sets run with the read-back on.
constexpr const char* kTwoDiskettes = "[Disk1]\nSource = DIAGS\n[Disk2]\nSource = DIAGS\n";
// The box as the program prints it in script mode, for comparison with OutputBoxes.
constexpr const char* kSuccess = "BOX [Success!] The diskette set was successfully created.";

// Opens the set from the main dialog and picks the first drive.
constexpr const char* kOpenSet = "expect-dialog 101\npress 1003\nexpect-dialog 107\npress 1\n";
// Leaves the main dialog, so the set and its drive dialog must have closed before this point of a
// script.
constexpr const char* kFinish = "press 1045\nwait-exit\n";

class DisketteScript : public vxmp_test::ScriptTest {
 protected:
  // The package's program on this test's backend.
  ProgramRun Run(const std::string& script, const std::string& args = "", const std::string& env = "") const {
    // Running the package's own copy makes the program work with the media.cfg, Version.txt and
    // image tool that the test placed next to it.
    return RunVxmp(script, package_.Environment(env), args, package_.Program());
  }
  DisketteScript() {
    package_.Write("media.cfg", kTwoDiskettes);
    package_.AddImage("disk1.img", disk1_, "Disk1");
    package_.AddImage("disk2.img", disk2_, "Disk2");
    AddFloppy(package_.Root(), "fd0", "2:0");
  }
  std::string Drive(const std::string& name = "fd0") const { return package_.Root().Read(package_.Root().Dev(name)); }
  // The image tool's runs: the section each built.
  Strings Sections() const {
    Strings sections;
    for (const vxmp_test::StandinRun& run : vxmp_test::ReadStandinLog(package_.Path() / "standin.log")) {
      // A run with too few arguments counts as an empty section, so it shows up in the comparison
      // instead of being read out of range.
      sections.push_back(run.args.size() > 1 ? run.args[1] : "");
    }
    return sections;
  }
  void ExpectUntouched(const std::string& name = "fd0") const {
    // The drive was created as zeros, so any written part of a pattern image shows. EXPECT_TRUE on
    // the comparison, here and elsewhere, keeps a failure from printing 1.4 MB of bytes.
    EXPECT_TRUE(Drive(name) == std::string(kDisketteBytes, '\0')) << name << " was written";
  }

  DevicePackage package_;
  // Different seeds give different images, so the drive's content tells which diskette was written
  // last.
  std::string disk1_ = Pattern(kDisketteBytes, 1);
  std::string disk2_ = Pattern(kDisketteBytes, 2);
};

TEST_P(DisketteScript, ASetOfTwoWritesEachDiskettesImage) {
  ProgramRun run =
      Run(std::string(kOpenSet) +
                   "expect-dialog 110\n"
                   "expect-text 1022 Ready to create diskette 1 of 2 ...\n"
                   "expect-text 1021 Please insert a blank 1.44 MB diskette in the selected diskette drive "
                   "(fd0), and then click OK to continue.\n"
                   "press 1\n"
                   "expect-text 1022 Ready to create diskette 2 of 2 ...\n"
                   "press 1\n" +
                   kFinish);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(OutputBoxes(run.output), Strings{kSuccess});  // after the last diskette only
  // One run of the image tool per diskette, in the order of the sections.
  EXPECT_EQ(Sections(), (Strings{"Disk1", "Disk2"}));
  EXPECT_TRUE(Drive() == disk2_);  // the first one's read-back held, or the second would not have come
  EXPECT_NE(run.output.find("DIALOG open 111 Copy Progress"), std::string::npos);
  EXPECT_TRUE(package_.TempFiles().empty());
  // The command line as the set forms it.
  std::vector<vxmp_test::StandinRun> runs = vxmp_test::ReadStandinLog(package_.Path() / "standin.log");
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_EQ(runs[0].args.size(), 4u);
  EXPECT_EQ(runs[0].args[0], "media.cfg");
  EXPECT_EQ(runs[0].args[2], "-vA05");
  // The image is a temporary file whose name starts with ~DP in the current folder, the prefix
  // that TempFiles looks for.
  EXPECT_EQ(runs[0].args[3].substr(0, 7), "-i.\\~DP");
  EXPECT_TRUE(runs[0].env.empty());
}

TEST_P(DisketteScript, CancelOnTheSecondDisketteEndsTheSet) {
  ProgramRun run = Run(std::string(kOpenSet) +
                                "expect-text 1022 Ready to create diskette 1 of 2 ...\npress 1\n"
                                "expect-text 1022 Ready to create diskette 2 of 2 ...\npress 2\n" +
                                kFinish);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(OutputBoxes(run.output).empty());
  EXPECT_EQ(Sections(), Strings{"Disk1"});
  // The first diskette stays as written; cancelling the second undoes nothing.
  EXPECT_TRUE(Drive() == disk1_);
}

TEST_P(DisketteScript, SectionsOneAndThreeMakeASetOfOne) {
  // The count stops at the first missing number: without Disk2, Disk3 is not reached and the set
  // is 1 of 1.
  package_.Write("media.cfg", "[Disk1]\nSource = DIAGS\n[Disk3]\nSource = DIAGS\n");
  ProgramRun run = Run(std::string(kOpenSet) +
                                "expect-text 1022 Ready to create diskette 1 of 1 ...\npress 1\n"
                                "expect-box Success! | The diskette set was successfully created.\n" +
                                kFinish);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Sections(), Strings{"Disk1"});
}

TEST_P(DisketteScript, NoMediumPromptsAndOKWritesTheSameImage) {
  // The trailing 1 limits the fault to one time, so the attempt after the prompt finds a medium.
  SetFaults(package_.Root(), "fd0", "no-medium 1\n");
  ProgramRun run = Run(std::string(kOpenSet) +
                                "press 1\n"
                                "expect-box Media not present | Please insert media in the drive then press OK to "
                                "continue.\n"
                                "answer OK\n"
                                "expect-text 1022 Ready to create diskette 2 of 2 ...\npress 2\n" +
                                kFinish);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(OutputBoxes(run.output),
            Strings{"BOX [Media not present] Please insert media in the drive then press OK to continue."});
  EXPECT_EQ(Sections(), Strings{"Disk1"});  // built once
  // Cancelling diskette 2 in the script leaves the first image on the drive for this check.
  EXPECT_TRUE(Drive() == disk1_);
  EXPECT_TRUE(package_.TempFiles().empty());
}

TEST_P(DisketteScript, CancellingThePromptEndsTheSetWithoutAWord) {
  // Without a count the fault stays, so the set can end only through the Cancel answer.
  SetFaults(package_.Root(), "fd0", "no-medium\n");
  ProgramRun run =
      Run(std::string(kOpenSet) + "answer Cancel\npress 1\nexpect-box Media not present\n" + kFinish);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The prompt itself is the one box: neither an error nor the success message follows it.
  EXPECT_EQ(OutputBoxes(run.output).size(), 1u);
  ExpectUntouched();
  EXPECT_TRUE(package_.TempFiles().empty());
}

TEST_P(DisketteScript, AWriteThatFailsMidCopyShowsTheErrorAndOKTriesAgain) {
  // Not ready after the first 32 KiB: an error, not the prompt. The system's
  // own error numbers and texts (for Windows as wine words them).
  const bool windows = vxmp_test::VxmpUnderTest().Emulated();
  // Each hook gives a byte offset, an error number and how often it strikes. The first copy stops
  // at 40000, beyond the first 32768 bytes, with the no-medium error. The second gets past it and
  // stops at 65536 with the I/O error, and the third runs through.
  SetFaults(package_.Root(), "fd0", windows ? "fail-write 65536 1117 1\nfail-write 40000 21 1\n"
                                            : "fail-write 65536 5 1\nfail-write 40000 123 1\n");
  const std::string noMedium = windows ? "error 21: Not ready." : "error 123: No medium found";
  const std::string failed = windows ? "error 1117: I/O device error." : "error 5: Input/output error";
  // The medium error comes in the middle of the copy, so it has to appear as a failed copy and
  // lead back to dialog 110, not to the "Media not present" prompt.
  ProgramRun run = Run(std::string(kOpenSet) +
                                "press 1\n"
                                "expect-box Error | Copy failed. A write to the device failed with " + noMedium + "\n"
                                "expect-dialog 110\npress 1\n"
                                "expect-box Error | Copy failed. A write to the device failed with " + failed + "\n"
                                "expect-dialog 110\npress 1\n"
                                "expect-text 1022 Ready to create diskette 2 of 2 ...\npress 2\n" +
                                kFinish);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(OutputBoxes(run.output).size(), 2u) << run.output;
  EXPECT_EQ(Sections(), (Strings{"Disk1", "Disk1", "Disk1"}));  // each retry builds the image again
  EXPECT_TRUE(Drive() == disk1_);
  EXPECT_TRUE(package_.TempFiles().empty());
}

TEST_P(DisketteScript, ACorruptReadBackFailsTheVerification) {
  // The byte at offset 1000 is read back wrong once. The copy must fail although the write
  // succeeded, and the second try then finds matching data.
  SetFaults(package_.Root(), "fd0", "corrupt-read 1000 1\n");
  ProgramRun run = Run(std::string(kOpenSet) +
                                "press 1\n"
                                "expect-box Error | Copy failed. The data read back from the device differs from "
                                "the image at byte offset 1000 (0x3E8).\n"
                                "press 1\n"
                                "expect-text 1022 Ready to create diskette 2 of 2 ...\npress 2\n" +
                                kFinish);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Drive() == disk1_);
}

TEST_P(DisketteScript, VerifyWritesNoLeavesTheReadBackOut) {
  // The added line lands at the end of the text, below [Disk2], yet the test expects it to hold
  // for diskette 1 as well.
  package_.Write("media.cfg", std::string(kTwoDiskettes) + "VerifyWrites = No\n");
  // Neither fault has a count that would end it, so a read-back of diskette 1 would fail and show
  // a box.
  SetFaults(package_.Root(), "fd0", "corrupt-read 1000\nfail-read 0 5\n");
  ProgramRun run = Run(std::string(kOpenSet) +
                                "press 1\nexpect-text 1022 Ready to create diskette 2 of 2 ...\npress 2\n" + kFinish);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(OutputBoxes(run.output).empty());
}

TEST_P(DisketteScript, AnImageToolFailureEndsTheSet) {
  package_.Write("standin.codes", "20 Disk1\n");
  // Unlike a failed copy, a failed image build offers no second try: the script goes straight on
  // to the main dialog.
  ProgramRun run = Run(std::string(kOpenSet) + "press 1\n" + kFinish);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(OutputBoxes(run.output),
            Strings{"BOX [Image Creation Error] Image is too small to hold the files specified."});
  ExpectUntouched();
  EXPECT_TRUE(package_.TempFiles().empty());
}

TEST_P(DisketteScript, DrivesThatCannotTakeTheSetAreNotOffered) {
  // The drive from the constructor has to go, or the list would not be empty.
  fs::remove_all(package_.Root().Root() / "sys/block/fd0");
  AddFloppy(package_.Root(), "fd1", "2:1", "2");  // a 5.25-inch 1.2 MB drive
  AddFloppy(package_.Root(), "fd2", "2:2", "4");  // 1.44 MB, but it holds the package folder
  // The mount entry ties device number 2:2, that of fd2, to the package folder. Writing to this
  // drive would overwrite the program's own files.
  package_.Root().Write(package_.Root().Root() / "proc/self/mountinfo",
                        "30 1 2:2 / " + package_.Path().string() + " rw - vfat /dev/fd2 rw\n");
  // The script has no press for dialog 107 after the warning: the dialog must close by itself, or
  // the press on 1045 would not reach the main dialog.
  ProgramRun run = Run("expect-dialog 101\npress 1003\nexpect-dialog 107\n" + std::string(kFinish));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(OutputBoxes(run.output), Strings{"BOX [Warning] No diskette drives were found. You must connect a drive "
                                          "before you can continue with this option."});
  EXPECT_NE(run.output.find("DIALOG close 107"), std::string::npos);
}

TEST_P(DisketteScript, ADriveThatChangedWhileTheImageWasBuiltIsNotWritten) {
  // A USB floppy whose place another drive takes while the image is built.
  fs::remove_all(package_.Root().Root() / "sys/block/fd0");
  // A removable disk with the capacity of a 1.44 MB diskette is offered as a diskette drive,
  // without the floppy driver's cmos entry.
  vxmp_test::SysfsDisk floppy;
  floppy.size = kDisketteBytes;
  floppy.description = "serial = FIRST\nremovable = yes\nmedium = present\n";
  package_.Root().AddDisk("sdb", floppy);
  // Only the serial differs from the first description, so the change has to be noticed by the
  // drive's identity and not by its size or medium.
  package_.Root().Write(package_.Path() / "other.desc", "serial = SECOND\nremovable = yes\nmedium = present\n");
  package_.Write("standin.moves", "other.desc " + package_.Root().Dev("sdb.desc").string() + "\n");
  ProgramRun run = Run(std::string(kOpenSet) + "expect-dialog 110\npress 1\n" + kFinish);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(OutputBoxes(run.output), Strings{"BOX [Error] The diskette drive sdb has changed or is no longer connected "
                                          "since it was selected. Nothing was written to it."});
  ExpectUntouched("sdb");
  EXPECT_TRUE(package_.TempFiles().empty());
}

// The drive selected in the list leaves it while the dialog is open:
// nothing stays selected, OK says so, and neither the other drive nor one
// that took the first one's place is written.
TEST_P(DisketteScript, ASelectedDriveThatLeavesTheListIsRefusedAndNoOtherIsWritten) {
  fs::remove_all(package_.Root().Root() / "sys/block/fd0");
  auto usbFloppy = [](const std::string& serial) {
    vxmp_test::SysfsDisk floppy;
    floppy.size = kDisketteBytes;
    floppy.description = "serial = " + serial + "\nremovable = yes\nmedium = present\n";
    return floppy;
  };
  // The two rounds cover a drive that is simply gone and one whose name now belongs to another
  // drive; both must end with the same message.
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "swapped for another drive" : "unplugged");
    // Clears what the round before left behind. In the first round there is nothing to remove,
    // which fs::remove does not treat as an error.
    fs::remove(package_.Root().Root() / "sys/block/sdb");
    fs::remove(package_.Root().Root() / "sys/block/sdc");
    package_.Root().AddDisk("sdb", usbFloppy("FIRST"));
    vxmp_test::SysfsDisk other = usbFloppy("OTHER");
    // The second drive needs a device number of its own next to sdb.
    other.dev = "8:32";
    package_.Root().AddDisk("sdc", other);
    // Known bytes other than zeros, so that the check at the end can tell if anything was written
    // to the drive that was not selected.
    package_.Root().Write(package_.Root().Dev("sdc"), Pattern(kDisketteBytes, 3));
    // The program runs in the background, because the test has to change the drives while dialog
    // 107 is open.
    std::unique_ptr<vxmp_test::BackgroundScript> run = StartVxmp(
        "expect-dialog 101\npress 1003\nexpect-dialog 107\nexpect-text 1006\npress 1\nexpect-box Error\npress 2\n" +
            std::string(kFinish),
        package_.Environment(), package_.Program());
    ASSERT_TRUE(run->WaitFor("DIALOG open 107")) << run->Finish().output;  // sdb listed and selected
    if (swap) {
      package_.Root().Write(package_.Root().Dev("sdb.desc"), usbFloppy("SWAPD").description);
      package_.Root().Write(package_.Root().Dev("sdb.new"), Pattern(kDisketteBytes, 4));
      // The new content is written under another name first and then renamed, so sdb becomes a
      // different file in one step and is not seen half written.
      fs::rename(package_.Root().Dev("sdb.new"), package_.Root().Dev("sdb"));
    } else {
      fs::remove(package_.Root().Root() / "sys/block/sdb");
      fs::remove(package_.Root().Dev("sdb"));
    }
    // Finish waits for the program to end, so the drives and the log are read after its last
    // possible write.
    ProgramRun result = run->Finish();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(OutputBoxes(result.output), Strings{"BOX [Error] The diskette drive sdb has changed or is no longer "
                                                  "connected since it was selected. Nothing was written to it."});
    EXPECT_TRUE(Drive("sdc") == Pattern(kDisketteBytes, 3)) << "the other drive was written";
    // In the unplugged round sdb has no file left to compare.
    if (swap) {
      EXPECT_TRUE(Drive("sdb") == Pattern(kDisketteBytes, 4)) << "the new sdb was written";
    }
    // The refusal must come before an image is built, not just before the write.
    EXPECT_TRUE(Sections().empty()) << "the image tool ran";
  }
}

// Parameterized tests run only when they are instantiated, so a new TEST_P suite needs a line like
// this as well.
VXMP_ON_EVERY_BACKEND(DisketteScript);

}  // namespace
