// Burning a CD with the built program in script mode, on both backends: the
// real imgforge makes the ISO, a simulated writer of a substitute root takes
// the MMC commands. Each burn is checked by what the writer holds afterwards
// (its backing file, disc status, tray lock), by its command log against the
// burn's fixed order, and the burned disc boots under qemu.
#include "device_fixture.h"
#include "media_fixture.h"
#include "support/disk_image.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using platform::DeviceKind;
using platform::SimDisc;
using vxmp_test::ProgramRun;

constexpr const char* kWriter =
    "vendor = VORNSIM\nproduct = CDRW 4000\nrevision = 1.0\nserial = SIM0001\nwrites = cd-r cd-rw\n";
constexpr const char* kSuccess = "The diagnostics were successfully copied to the CD.";
constexpr const char* kInsert = "Please insert CD-R or CD-RW media in the drive then press OK to continue.";
constexpr const char* kUnusable =
    "The disc inserted in the drive is not blank and cannot be erased. Insert another disc and click OK to try again.";

// The log lines of the commands, as the writer logs them.
constexpr const char* kModeSense2A = "5A 08 AA 00 00 00 00 00 0C 00 in 12 -> 00";
constexpr const char* kTestUnitReady = "00 00 00 00 00 00 none 0 -> 00";
constexpr const char* kGetConfiguration = "46 02 00 00 00 00 00 00 08 00 in 8 -> 00";
constexpr const char* kDiscInfo = "51 00 00 00 00 00 00 00 04 00 in 4 -> 00";
constexpr const char* kLock = "1E 00 00 00 01 00 none 0 -> 00";
constexpr const char* kUnlock = "1E 00 00 00 00 00 none 0 -> 00";
constexpr const char* kSpeed = "BB 00 FF FF FF FF 00 00 00 00 00 00 none 0 -> 00";
constexpr const char* kOpc = "54 01 00 00 00 00 00 00 00 00 none 0 -> 00";
constexpr const char* kBlank = "A1 01 00 00 00 00 00 00 00 00 00 00 none 0 -> 00";
constexpr const char* kModeSense5 = "5A 08 85 00 00 00 00 00 3C 00 in 60 -> 00";
constexpr const char* kModeSelect = "55 10 00 00 00 00 00 00 3C 00 out 60 -> 00";
constexpr const char* kSync = "35 00 00 00 00 00 00 00 00 00 none 0 -> 00";
constexpr const char* kClose = "5B 00 02 00 00 00 00 00 00 00 none 0 -> 00";

class BurnScript : public vxmp_test::ScriptTest {
 protected:
  // Burns with the writer sr0 described by medium (and more description
  // lines); middle goes between the writer dialog's opening and the end.
  ProgramRun Burn(const std::string& medium, const std::string& middle, const std::string& env = "") {
    if (fs::exists(sim_.Dev("sr0"))) {
      sim_.Write(sim_.Dev("sr0"), std::string(kWriter) + medium);
    } else {
      sim_.AddCdDrive("sr0", std::string(kWriter) + medium);
    }
    return RunVxmp("press 1002\nexpect-dialog 109\ncheck 1029 on\nexpect-text 1016 Burn CD\npress 1\n"
                   "expect-dialog 112\n" + middle + "press 1045\nwait-exit\n",
                   "VXMP_SYSROOT=" + sim_.Root().string() + " " + env, "", package_.Program());
  }
  // The whole output of a burn whose writer dialog showed boxes.
  static std::string Shown(const std::string& boxes) {
    return "DIALOG open 101 Mediquill Diagnostics\nDIALOG open 109 Create Bootable CD Image\n"
           "DIALOG front 101\nDIALOG front 101\nDIALOG open 142 \nDIALOG front 101\nDIALOG close 142\n"
           "DIALOG open 112 Burn CD\n" + boxes + "DIALOG close 112\nDIALOG close 109\nDIALOG close 101\n";
  }
  platform::SimState Writer() const { return sim_.State("sr0", DeviceKind::kCdDrive).value(); }
  std::string Disc() const { return sim_.Read(sim_.Dev("sr0.disc")); }
  std::string Iso() const { return package_.Read("kept.img"); }
  // "2A x N" / "28 x N" for the ISO in 16 KiB commands.
  std::string Chunks(const char* op) const {
    return std::string(op) + " x " + std::to_string((Iso().size() + 16383) / 16384);
  }
  void ExpectBurned() const {
    ASSERT_FALSE(Iso().empty());
    EXPECT_TRUE(Disc() == Iso()) << "the disc holds " << Disc().size() << " bytes, the ISO " << Iso().size();
    platform::SimState writer = Writer();
    EXPECT_EQ(writer.disc, SimDisc::kComplete);
    EXPECT_FALSE(writer.locked);
    EXPECT_TRUE(package_.Temporaries().empty());
  }
  // A burn that ended without success: the tray unlocked, the temporary ISO gone.
  void ExpectUnlocked() const {
    std::vector<std::string> log = sim_.Log("sr0");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), kUnlock);
    EXPECT_FALSE(Writer().locked);
    EXPECT_TRUE(package_.Temporaries().empty());
  }

  vxmp_test::MediaPackage package_;
  vxmp_test::SimRoot sim_;
};

TEST_P(BurnScript, BlankCdRHoldsTheIsoClosedAndBoots) {
  ProgramRun run =
      Burn("medium = cd-r\ndisc = blank\n", std::string("press 1\nexpect-box Success! | ") + kSuccess + "\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, Shown(std::string("BOX [Success!] ") + kSuccess + "\n"));
  ExpectBurned();
  std::vector<std::string> expected = {kModeSense2A, kModeSense2A, kTestUnitReady, kGetConfiguration,
                                       kGetConfiguration, kDiscInfo, kTestUnitReady, kLock, kSpeed, kOpc,
                                       kDiscInfo, kDiscInfo, kModeSense5, kModeSelect, Chunks("2A"), kSync,
                                       kClose, Chunks("28"), kUnlock};
  EXPECT_EQ(vxmp_test::ShortLog(sim_.Log("sr0")), expected);
  fixture::ToolResult report = vxmp_test::IsoReport(sim_.Dev("sr0.disc").string());
  EXPECT_EQ(report.exitCode, 0) << report.output;
  vxmp_test::ExpectBootsToTheBanner({"-cdrom", sim_.Dev("sr0.disc").string(), "-boot", "d"});
}

TEST_P(BurnScript, WrittenCdRwIsErasedFirst) {
  sim_.Write(sim_.Dev("sr0.disc"), std::string(4 * 2048, 'o'));
  ProgramRun run =
      Burn("medium = cd-rw\ndisc = complete\n", std::string("press 1\nexpect-box Success! | ") + kSuccess + "\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, Shown(std::string("BOX [Success!] ") + kSuccess + "\n"));
  ExpectBurned();
  // Not blank, but erasable: the blank check reads the disc information twice.
  std::vector<std::string> expected = {kModeSense2A, kModeSense2A, kTestUnitReady, kGetConfiguration,
                                       kGetConfiguration, kDiscInfo, kDiscInfo, kTestUnitReady, kLock, kSpeed,
                                       kOpc, kDiscInfo, kBlank, kDiscInfo, kModeSense5, kModeSelect,
                                       Chunks("2A"), kSync, kClose, Chunks("28"), kUnlock};
  EXPECT_EQ(vxmp_test::ShortLog(sim_.Log("sr0")), expected);
}

// A medium the burn asks to have changed, and how it asks.
struct Prompt {
  const char* name;
  const char* medium;
  const char* caption;
  const char* text;
};

// The prompts for media, each held up while the person changes the disc, then
// OK: the burn goes on with the new one.
TEST_P(BurnScript, PromptsForMediaGoOnWithTheDiscInsertedMeanwhile) {
  const Prompt cases[] = {
      {"finalised CD-R", "medium = cd-r\ndisc = complete\n", "Media Unusable", kUnusable},
      {"empty tray", "medium = none\n", "Media Problem", kInsert},
      {"DVD", "medium = dvd-r\ndisc = blank\n", "Unsupported media", kInsert},
  };
  for (const Prompt& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(sim_.Dev("sr0.log"));
    ProgramRun run = Burn(c.medium, std::string("answer Hold\npress 1\nexpect-box ") + c.caption + " | " + c.text +
                                        "\ndrive sr0 insert cd-r blank\nanswer OK\nexpect-box Success! | " + kSuccess +
                                        "\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output,
              Shown(std::string("BOX [") + c.caption + "] " + c.text + "\nBOX [Success!] " + kSuccess + "\n"));
    ExpectBurned();
  }
}

TEST_P(BurnScript, CancelledPromptsEndTheBurnWithoutLockingTheTray) {
  const Prompt cases[] = {
      {"DVD", "medium = dvd-rom\n", "Unsupported media", kInsert},
      {"empty tray", "medium = none\n", "Media Problem", kInsert},
      {"finalised CD-R", "medium = cd-r\ndisc = complete\n", "Media Unusable", kUnusable},
  };
  for (const Prompt& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(sim_.Dev("sr0.log"));
    ProgramRun run = Burn(c.medium, std::string("answer Cancel\npress 1\nexpect-box ") + c.caption + " | " +
                                        c.text + "\nexpect-dialog 101\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, Shown(std::string("BOX [") + c.caption + "] " + c.text + "\n"));
    for (const std::string& line : sim_.Log("sr0")) {
      EXPECT_NE(line.substr(0, 2), "1E") << line;
      EXPECT_NE(line.substr(0, 2), "2A") << line;
    }
    EXPECT_TRUE(package_.Temporaries().empty());
  }
}

// Whatever fails after the tray was locked is told, never as success, and
// the tray is unlocked.
TEST_P(BurnScript, FailuresAreToldNeverAsSuccessAndUnlockTheTray) {
  struct Case {
    const char* name;
    const char* drive;  // description lines after the writer's
    const char* message;
  };
  const Case cases[] = {
      {"erase", "medium = cd-rw\ndisc = complete\nfail = A1 02 03 0C 00 always\n", "Failed to erase the CD."},
      {"write parameters", "medium = cd-r\nfail = 55 02 05 26 00 always\n",
       "Cannot create the CD. Failed to set the write parameters."},
      {"write", "medium = cd-r\nfail = 2A errno 5 once\n", "Failed to copy the diagnostics to the CD."},
      {"cache", "medium = cd-r\nfail = 35 02 03 0C 00 always\n",
       "Cannot create the CD. Failed to write all data to the media."},
      {"close", "medium = cd-r\nfail = 5B 02 05 2C 00 always\n", "Cannot create the CD. Failed to close the CD."},
      {"read-back", "medium = cd-r\nbad-block = 9\n",
       "Cannot create the CD. Block 9 read back from the CD differs from the image."},
      {"unreadable", "medium = cd-r\nfail = 28 02 03 11 00 always\n",
       "Cannot create the CD. Block 0 of the CD could not be read back."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(sim_.Dev("sr0.log"));
    fs::remove(sim_.Dev("sr0.disc"));
    ProgramRun run = Burn(c.drive, std::string("press 1\nexpect-box Error | ") + c.message + "\nexpect-dialog 101\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, Shown(std::string("BOX [Error] ") + c.message + "\n"));
    ExpectUnlocked();
  }
}

// media.cfg's VerifyWrites = No: no read-back, so a disc that reads back
// wrong is not noticed.
TEST_P(BurnScript, VerifyWritesNoLeavesTheReadBackOut) {
  std::string config = package_.Read("media.cfg");
  package_.Write("media.cfg", "VerifyWrites = No\n" + config);
  ProgramRun run =
      Burn("medium = cd-r\nbad-block = 9\n", std::string("press 1\nexpect-box Success! | ") + kSuccess + "\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, Shown(std::string("BOX [Success!] ") + kSuccess + "\n"));
  for (const std::string& line : sim_.Log("sr0")) EXPECT_NE(line.substr(0, 2), "28") << line;
  EXPECT_FALSE(Disc() == Iso());
}

// Cancel in the writer dialog: nothing reaches the drive beyond the list's
// question, and the temporary ISO goes.
TEST_P(BurnScript, CancelBeforeBurnLeavesTheDriveAlone) {
  ProgramRun run = Burn("medium = cd-r\n", "press 2\nexpect-dialog 101\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, Shown(""));
  EXPECT_EQ(sim_.Log("sr0"), (std::vector<std::string>{kModeSense2A, kModeSense2A}));
  EXPECT_TRUE(package_.Temporaries().empty());
}

// The writer selected in the list leaves it while the writer dialog is open:
// nothing stays selected, Burn says so, and neither the other writer's disc
// nor that of one that took the first one's place is written.
TEST_P(BurnScript, ASelectedWriterThatLeavesTheListIsRefusedAndNoOtherIsWritten) {
  const std::string written = "medium = cd-rw\ndisc = complete\n";  // a burn would erase it
  const std::string disc(4 * 2048, 'o');
  auto writer = [&](const char* serial) {
    std::string text = std::string(kWriter) + written;
    return text.replace(text.find("SIM0001"), 7, serial);
  };
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "swapped for another writer" : "unplugged");
    fs::remove(sim_.Root() / "sys/block/sr0");
    fs::remove(sim_.Root() / "sys/block/sr1");
    sim_.AddCdDrive("sr0", writer("FIRST"), "11:0");
    sim_.AddCdDrive("sr1", writer("OTHER"), "11:1");
    sim_.Write(sim_.Dev("sr1.disc"), disc);
    std::unique_ptr<vxmp_test::BackgroundScript> run =
        StartVxmp("press 1002\nexpect-dialog 109\ncheck 1029 on\nexpect-text 1016 Burn CD\npress 1\n"
                  "expect-dialog 112\nexpect-text 1032\npress 1\nexpect-box Error\npress 2\n"
                  "expect-dialog 101\npress 1045\nwait-exit\n",
                  "VXMP_SYSROOT=" + sim_.Root().string(), package_.Program());
    ASSERT_TRUE(run->WaitFor("DIALOG open 112")) << run->Finish().output;  // sr0 listed and selected
    if (swap) {
      sim_.Write(sim_.Dev("sr0.new"), writer("SWAPD"));
      sim_.Write(sim_.Dev("sr0.disc"), disc);
      fs::rename(sim_.Dev("sr0.new"), sim_.Dev("sr0"));
    } else {
      fs::remove(sim_.Root() / "sys/block/sr0");
      fs::remove(sim_.Dev("sr0"));
    }
    ProgramRun result = run->Finish();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(vxmp_test::OutputBoxes(result.output),
              std::vector<std::string>{"BOX [Error] The selected CD writer has changed or is no longer connected "
                                       "since the list was made. Nothing was written to it."});
    for (const char* name : {"sr1", "sr0"}) {
      if (!swap && name == std::string("sr0")) continue;
      SCOPED_TRACE(name);
      EXPECT_TRUE(sim_.Read(sim_.Dev(std::string(name) + ".disc")) == disc) << "the disc was written";
      EXPECT_EQ(sim_.State(name, DeviceKind::kCdDrive).value().disc, SimDisc::kComplete);
      for (const std::string& line : sim_.Log(name)) EXPECT_EQ(line.substr(0, 2), "5A") << line;  // the list's
    }
    EXPECT_TRUE(package_.Temporaries().empty());
  }
}

VXMP_ON_BOTH_BACKENDS(BurnScript);

}  // namespace

namespace {

// A user who is not root finds the burn box off even with a writer that user
// may open, and still makes an ISO file.
class NonAdministratorScript : public vxmp_test::ScriptTest {};

TEST_P(NonAdministratorScript, CannotTickTheBurnBoxButMakesAnIsoFile) {
  SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired, "needs root to start the program as nobody");
  vxmp_test::MediaPackage package;
  vxmp_test::SimRoot sim;
  sim.AddCdDrive("sr0", std::string(kWriter) + "medium = cd-r\n");
  auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
              fs::perms::others_exec;
  for (const fs::path& folder : {package.Path(), sim.Root()}) fs::permissions(folder, open);
  fs::permissions(package.Path(), fs::perms::all | fs::perms::sticky_bit);
  fs::permissions(sim.Root() / "tmp", fs::perms::all | fs::perms::sticky_bit);
  fs::permissions(sim.Dev("sr0"), fs::perms::all);  // nobody may open the writer
  std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  std::string notice =
      "You must be a member of the local administrators group to access the USB flash drive, diagnostic partition "
      "update or built in CD burning features of this program.";
  std::string iso = package.File("diags.iso");
  ProgramRun run = RunVxmp("expect-box Notice\npress 1002\nexpect-dialog 109\n"
                           "expect-text 1052 Burning is off: it needs administrator rights.\nexpect-text 1016 " + iso +
                               "\npress 1\nexpect-box Success!\npress 1045\nwait-exit\n",
                           "VXMP_SYSROOT=" + sim.Root().string() + " " + nobody, "", package.Program());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("BOX [Success!] The CD ISO image file was successfully created.\n"), std::string::npos)
      << run.output;
  vxmp_test::ExpectBootsToTheBanner({"-cdrom", iso, "-boot", "d"});
  ProgramRun tick = RunVxmp("expect-box Notice\npress 1002\nexpect-dialog 109\ncheck 1029 on\n",
                            "VXMP_SYSROOT=" + sim.Root().string() + " VXMP_SCRIPT_TIMEOUT=1 " + nobody, "",
                            package.Program());
  EXPECT_EQ(tick.exitCode, 2);
  EXPECT_EQ(tick.output, "DIALOG open 101 Mediquill Diagnostics\nBOX [Notice] " + notice +
                             "\nDIALOG open 109 Create Bootable CD Image\n"
                             "SCRIPT line 4: check 1029 on: control 1029 is not there and enabled (dialogs open: 101, "
                             "109)\n");
}

// An administrator without a CD writer is told under the box why it is off.
TEST_P(NonAdministratorScript, WithoutAWriterTheCdDialogSaysWhyBurningIsOff) {
  SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired, "the burn box is for administrators (root) only");
  vxmp_test::MediaPackage package;
  vxmp_test::SimRoot sim;  // no drive at all
  ProgramRun run = RunVxmp("press 1002\nexpect-dialog 109\n"
                           "expect-text 1052 Burning is off: no drive that writes CD-R or CD-RW media was found.\n"
                           "press 2\npress 1045\nwait-exit\n",
                           "VXMP_SYSROOT=" + sim.Root().string(), "", package.Program());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output,
            "DIALOG open 101 Mediquill Diagnostics\nDIALOG open 109 Create Bootable CD Image\nDIALOG close 109\n"
            "DIALOG close 101\n");
}

VXMP_ON_BOTH_BACKENDS(NonAdministratorScript);

}  // namespace
