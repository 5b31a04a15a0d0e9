// The built vxmp in script mode installing the diagnostics on substitute USB
// flash drives: the image tool's -t, what lands on the drive, the FAT16
// question, identical drives, failures with their texts, the read-back, a
// drive swapped between listing and OK, a selected drive that leaves the
// list, and drives that are not offered.
#include "device_fixture.h"
#include "update_fixture.h"

#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using vxmp_test::DevicePackage;
using vxmp_test::OutputBoxes;
using vxmp_test::Pattern;
using vxmp_test::ProgramRun;
using vxmp_test::SetFaults;
using vxmp_test::FlashDrive;
using vxmp_test::SysfsDisk;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// OutputBoxes results are compared with whole lists of such lines, so an extra, missing or
// reworded box fails a test as surely as a wrong one.
constexpr const char* kSuccess = "BOX [Success!] The diagnostics were successfully installed on the USB flash drive.";
constexpr const char* kNoDrives =
    "BOX [Warning] No suitable USB flash drives were found. You must connect a supported USB flash drive to one of "
    "your USB ports before you can continue with this option.";
// Held without its "BOX [Warning] " prefix; the FAT16 test puts that in front when it compares.
constexpr const char* kTooLarge =
    "The selected flash drive is too large for a single FAT 16 partition. Only a portion of the drive will be usable "
    "after it is formatted by this utility. The full capacity of the drive can be restored later by reformatting with "
    "another utility. Would you like to continue?";
// Each script is kOpen, the steps of the test, then kFinish. Pressing 1000 in dialog 102 must
// bring up dialog 105, where the drive is chosen.
constexpr const char* kOpen = "expect-dialog 102\npress 1000\nexpect-dialog 105\n";
constexpr const char* kFinish = "press 1045\nwait-exit\n";

class UsbScript : public vxmp_test::ScriptTest {
 protected:
  // The package's program on this test's backend.
  ProgramRun Run(const std::string& script, const std::string& args = "", const std::string& env = "") const {
    // env adds to the environment the package supplies, so a test can vary one setting and keep
    // the rest.
    return RunVxmp(script, package_.Environment(env), args, package_.Program());
  }
  // The member initialisers have run by now, so package_ and image_ are ready. The configuration
  // and the image are in place before a test body starts; a test only has to add its drives.
  UsbScript() {
    package_.Write("media.cfg", "[FLASH]\nSource = DIAGS\n");
    package_.AddImage("flash.img", image_, "FLASH");
  }
  void SetUp() override {
    ScriptTest::SetUp();
    // The base SetUp may already have skipped or failed the test, and a return there only leaves
    // that function. Without this line the root check would still run on top of it.
    if (IsSkipped() || HasFatalFailure()) return;
    SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired, "the USB flow is for root only");
  }
  // The first n bytes of a drive (the drives are large sparse files).
  std::string Head(const std::string& name, size_t n) const {
    // A missing or short drive gives fewer than n bytes, down to an empty string, since the result
    // is cut to what was read. Written and Untouched are then both false, so a drive that vanished
    // cannot pass for an untouched one.
    std::ifstream in(package_.Root().Dev(name), std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
  }
  // Writes bytes over the start of a drive.
  void Fill(const std::string& name, const std::string& bytes) const {
    // Opening for in and out together keeps the contents and the size. With out alone the stream
    // would truncate the drive to nothing before writing.
    std::fstream out(package_.Root().Dev(name), std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  bool Written(const std::string& name) const { return Head(name, image_.size()) == image_; }
  // Holds only for a drive that started as zeros. A test that fills a drive with a pattern has to
  // compare against that pattern instead.
  bool Untouched(const std::string& name) const {
    return Head(name, image_.size()) == std::string(image_.size(), '\0');
  }
  // Gives the arguments of the first logged run, or none if the tool never ran. Callers assert the
  // count before they index, and a test that starts the program twice must delete the log in
  // between to judge the second run.
  Strings ToolArgs() const {
    std::vector<vxmp_test::StandinRun> runs = vxmp_test::ReadStandinLog(package_.Path() / "standin.log");
    return runs.empty() ? Strings{} : runs[0].args;
  }

  DevicePackage package_;
  // One MiB, the span that Written and Untouched compare. Tests that put their own bytes on a
  // drive pass 3 or 4 in place of 9, to tell them from the image.
  std::string image_ = Pattern(1 << 20, 9);
};

TEST_P(UsbScript, ADriveIsWrittenWithAnImageOfItsSize) {
  package_.Root().AddDisk("sdb", FlashDrive(2000000000));
  ProgramRun run = Run(std::string(kOpen) + "press 1\nexpect-box Success!\n" + kFinish);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(OutputBoxes(run.output), Strings{kSuccess});
  Strings args = ToolArgs();
  ASSERT_EQ(args.size(), 5u) << run.output;
  // The -t value is the drive's size in 512-byte sectors: 2,000,000,000 / 512 = 3,906,250.
  EXPECT_EQ((Strings{args[0], args[1], args[2], args[3]}), (Strings{"media.cfg", "FLASH", "-vA05", "-t3906250"}));
  // Only the seven leading characters are fixed here; the rest of the temporary name is left open.
  // TempFiles below checks that the file is gone after the run.
  EXPECT_EQ(args[4].substr(0, 7), "-i.\\~DP");
  EXPECT_TRUE(Written("sdb"));
  EXPECT_TRUE(package_.TempFiles().empty());
  EXPECT_NE(run.output.find("DIALOG open 111 Copy Progress"), std::string::npos);
}

TEST_P(UsbScript, ADriveAboveTheFat16LimitIsAskedAbout) {
  package_.Root().AddDisk("sdb", FlashDrive(4000000000));
  // The answer stands before the press, because the question comes up while that press is being
  // handled.
  ProgramRun yes = Run(std::string(kOpen) + "answer Yes\npress 1\nexpect-box Success!\n" + kFinish);
  EXPECT_EQ(yes.exitCode, 0) << yes.output;
  EXPECT_EQ(OutputBoxes(yes.output), (Strings{std::string("BOX [Warning] ") + kTooLarge, kSuccess}));
  Strings args = ToolArgs();
  ASSERT_EQ(args.size(), 5u);
  // The drive has 4,000,000,000 / 512 = 7,812,500 sectors, but after Yes the tool is asked for
  // 4,128,768, which is 2,113,929,216 bytes. The rest of the drive stays unused, as the question
  // warns.
  EXPECT_EQ(args[3], "-t4128768");
  EXPECT_TRUE(Written("sdb"));

  // With the first run's log gone, a log found after the second run can only mean that the tool
  // ran despite the No.
  fs::remove(package_.Path() / "standin.log");
  // Emptying the drive before growing it again leaves nothing but zeros. Resizing alone would keep
  // the image from the first run, and the Untouched check below would fail.
  package_.Root().Write(package_.Root().Dev("sdb"), "");
  fs::resize_file(package_.Root().Dev("sdb"), 4000000000);
  ProgramRun no = Run(std::string(kOpen) + "answer No\npress 1\nexpect-box Warning\n" + kFinish);
  EXPECT_EQ(no.exitCode, 0) << no.output;
  EXPECT_EQ(OutputBoxes(no.output), Strings{std::string("BOX [Warning] ") + kTooLarge});
  EXPECT_FALSE(fs::exists(package_.Path() / "standin.log")) << "the image tool ran";
  EXPECT_TRUE(package_.TempFiles().empty());
  EXPECT_TRUE(Untouched("sdb"));
}

TEST_P(UsbScript, TwoIdenticalDrivesEachSelectTheirOwn) {
  // The two drives have the same size and differ in the second argument and the device number, so
  // the size cannot tell them apart.
  package_.Root().AddDisk("sdb", FlashDrive(8000000000, "SIM0001", "8:16"));
  package_.Root().AddDisk("sdc", FlashDrive(8000000000, "SIM0002", "8:32"));
  // Entry 1 is taken first, while both drives are still blank: sdc must get the image and sdb must
  // stay zero. That also makes the later check of sdb meaningful, as only the second run can have
  // written it.
  ProgramRun second = Run(std::string(kOpen) + "choose 1004 1\npress 1\nexpect-box Success!\n" + kFinish);
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_TRUE(Written("sdc"));
  EXPECT_TRUE(Untouched("sdb"));
  ProgramRun first = Run(std::string(kOpen) + "choose 1004 0\npress 1\nexpect-box Success!\n" + kFinish);
  EXPECT_EQ(first.exitCode, 0) << first.output;
  EXPECT_TRUE(Written("sdb"));
}

TEST_P(UsbScript, FailuresShowTheCopysText) {
  struct Case {
    const char* faults;
    const char* box;
  };
  // The system's own error numbers and texts (for Windows as wine words them).
  const bool windows = vxmp_test::VxmpUnderTest().Emulated();
  // The last number of a write or flush fault is the error the box must report, in the numbering
  // of the system the program runs on. For the read-back, the corrupted offset itself is shown in
  // decimal and hex: 4096 is 0x1000.
  const Case cases[] = {
      windows ? Case{"fail-write 65536 1117\n",
                     "BOX [Error] Copy failed. A write to the device failed with error 1117: I/O device error."}
              : Case{"fail-write 65536 5\n",
                     "BOX [Error] Copy failed. A write to the device failed with error 5: Input/output error"},
      windows ? Case{"fail-flush 112\n", "BOX [Error] Copy failed. A write to the device failed with error 112: Disk full."}
              : Case{"fail-flush 28\n",
                     "BOX [Error] Copy failed. A write to the device failed with error 28: No space left on device"},
      {"corrupt-read 4096\n",
       "BOX [Error] Copy failed. The data read back from the device differs from the image at byte offset 4096 "
       "(0x1000)."},
  };
  package_.Root().AddDisk("sdb", FlashDrive(16000000));
  for (const Case& c : cases) {
    // All cases share one drive, so the faults set here have to replace those of the case before.
    // A leftover write fault would stop the copy before the flush or the read-back was reached.
    SetFaults(package_.Root(), "sdb", c.faults);
    ProgramRun run = Run(std::string(kOpen) + "press 1\nexpect-box Error\n" + kFinish);
    // A failed copy is reported in a box and is no failure of the program: it can still be closed
    // normally and exits with 0.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(OutputBoxes(run.output), Strings{c.box});
    EXPECT_TRUE(package_.TempFiles().empty());
  }
}

TEST_P(UsbScript, ADriveSwappedBetweenListingAndOKIsNotWritten) {
  // sdc keeps the list waiting (four TEST UNIT READY answers "becoming
  // ready", half a second each) after sdb was listed; meanwhile another
  // drive takes sdb's place.
  package_.Root().AddDisk("sdb", FlashDrive(16000000, "FIRST", "8:16"));
  package_.Root().AddDisk("sdc", FlashDrive(32000000, "OTHER", "8:32", "becoming-ready = 4\n"));
  // The script blocks until the program exits, so it runs on another thread while this one swaps
  // the drive. The future of std::async waits in its destructor too, so the captured this outlives
  // the run even if the test leaves early.
  std::future<ProgramRun> run = std::async(std::launch::async, [this] {
    return Run(std::string(kOpen) + "choose 1004 0\npress 1\nexpect-box Error\n" + kFinish);
  });
  // This log appears once the program has begun talking to sdc, which means that sdb has already
  // been listed. Swapping sooner would simply list the new drive.
  fs::path sdcLog = package_.Root().Dev("sdc.log");
  // If the log never appears, the loop gives up after 20 seconds and the test goes on; the checks
  // on the result then decide.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(sdcLog) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  std::string desc = package_.Root().Read(package_.Root().Dev("sdb.desc"));
  // Both names have five letters and nothing else changes, so size and device number still match
  // the listed drive. If "FIRST" were absent, replace would throw instead of leaving the drive
  // unswapped.
  package_.Root().Write(package_.Root().Dev("sdb.desc"), desc.replace(desc.find("FIRST"), 5, "SWAPD"));
  ProgramRun result = run.get();
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(OutputBoxes(result.output),
            Strings{"BOX [Error] The selected USB flash drive has changed or is no longer connected since the list "
                    "was made. Nothing was written to it."});
  EXPECT_TRUE(Untouched("sdb"));
  EXPECT_FALSE(fs::exists(package_.Path() / "standin.log")) << "the image tool ran";
}

// The drive selected in the list leaves it while the dialog is open (the
// list re-lists it away): nothing stays selected, OK says so, and neither
// the other drive nor one that took the first one's place is written.
TEST_P(UsbScript, ASelectedDriveThatLeavesTheListIsRefusedAndNoOtherIsWritten) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "swapped for another drive" : "unplugged");
    // Clears what the previous round left, so that both rounds start from the same two drives. In
    // the first round there is nothing to delete, which fs::remove reports by its result and not
    // by throwing.
    fs::remove(package_.Root().Root() / "sys/block/sdb");
    fs::remove(package_.Root().Root() / "sys/block/sdc");
    package_.Root().AddDisk("sdb", FlashDrive(16000000, "FIRST", "8:16"));
    package_.Root().AddDisk("sdc", FlashDrive(32000000, "OTHER", "8:32"));
    Fill("sdc", Pattern(image_.size(), 3));
    // Twice the image size is kept: the pattern and the zeros after it. A write of the image over
    // the start, or one just past it, would show.
    std::string other = Head("sdc", 2 * image_.size());
    // Without a text, expect-text waits for control 1004 to show nothing, so OK is pressed only
    // after the selected drive has left the list. The script runs in the background because the
    // drive must change while it waits.
    std::unique_ptr<vxmp_test::BackgroundScript> run =
        StartVxmp(std::string(kOpen) + "expect-text 1004\npress 1\nexpect-box Error\npress 2\n" + kFinish,
                  package_.Environment(), package_.Program());
    ASSERT_TRUE(run->WaitFor("DIALOG open 105")) << run->Finish().output;  // sdb listed and selected
    if (swap) {
      // Another drive, which the system names sdb too, in its place.
      package_.Root().Write(package_.Root().Dev("sdb.desc"),
                            FlashDrive(16000000, "SWAPD", "8:16").description);
      // The new drive is prepared under another name and then renamed over sdb in one step, so the
      // program never sees it half filled or at the wrong size.
      fs::path swapped = package_.Root().Dev("sdb.new");
      package_.Root().Write(swapped, Pattern(image_.size(), 4));
      fs::resize_file(swapped, 16000000);
      fs::rename(swapped, package_.Root().Dev("sdb"));
    } else {
      fs::remove(package_.Root().Root() / "sys/block/sdb");
      fs::remove(package_.Root().Dev("sdb"));
    }
    ProgramRun result = run->Finish();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(OutputBoxes(result.output),
              Strings{"BOX [Error] The selected USB flash drive has changed or is no longer connected since the "
                      "list was made. Nothing was written to it."});
    // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of drive contents, as
    // EXPECT_EQ would.
    EXPECT_TRUE(Head("sdc", 2 * image_.size()) == other) << "the other drive was written";
    if (swap) {
      EXPECT_TRUE(Head("sdb", image_.size()) == Pattern(image_.size(), 4)) << "the new sdb was written";
    }
    EXPECT_FALSE(fs::exists(package_.Path() / "standin.log")) << "the image tool ran";
    EXPECT_TRUE(package_.TempFiles().empty());
  }
}

TEST_P(UsbScript, DrivesOutsideTheRulesAreNotOffered) {
  // Each drive here breaks one rule and has an otherwise acceptable make-up, such as the
  // 16,000,000 bytes that other tests install on. If a rule were dropped, its drive would be
  // offered and the warning would not appear.
  SysfsDisk ata = FlashDrive(16000000, "ATA", "8:0");
  ata.usb = false;
  package_.Root().AddDisk("sda", ata);
  package_.Root().AddDisk("sdb", FlashDrive(3000000, "SMALL", "8:16"));      // not above 3,000,000 bytes
  package_.Root().AddDisk("sdc", FlashDrive(17000000000, "LARGE", "8:32"));  // not below 17,000,000,000
  SysfsDisk fixed = FlashDrive(16000000, "FIXED", "8:48");
  fixed.description.replace(fixed.description.find("removable = yes"), 15, "removable = no");
  package_.Root().AddDisk("sdd", fixed);
  package_.Root().AddDisk("sde", FlashDrive(16000000, "HELD", "8:64"));  // holds the package folder
  // Ties the package folder to sde: the mount table names device 8:65 for the folder, and sysfs
  // shows 8:65 as partition sde1 of that disk. The whole disk must be left out, not just the
  // partition.
  package_.Root().Write(package_.Root().Root() / "sys/block/sde/sde1/partition", "1\n");
  package_.Root().Write(package_.Root().Root() / "sys/block/sde/sde1/dev", "8:65\n");
  package_.Root().Write(package_.Root().Root() / "proc/self/mountinfo",
                        "30 1 8:65 / " + package_.Path().string() + " rw - vfat /dev/sde1 rw\n");
  // Nothing is pressed in dialog 105, so it has to close by itself after the warning; the last
  // check looks for that.
  ProgramRun run = Run(std::string(kOpen) + kFinish);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(OutputBoxes(run.output), Strings{kNoDrives});
  EXPECT_NE(run.output.find("DIALOG close 105"), std::string::npos);
}

// TEST_P only defines the tests; this instantiates them, so each runs once per backend.
VXMP_ON_EVERY_BACKEND(UsbScript);

}  // namespace
