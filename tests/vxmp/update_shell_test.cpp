// The partition update end to end with the real partition shell on disk
// images, checked with mdir, mcopy and fsck.fat: headless through the update
// dialog, the failure rows that need a real partition, the debug and updebug
// modes, and the built vxmp in script mode. Every test here runs the shell
// with vxmp's own environment, so they share its machine-wide lock
// (RESOURCE_LOCK in CMakeLists.txt).
#include "support/requirements.h"
#include "support/tools.h"
#include "tools/partition_runner.h"
#include "update_fixture.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using vxmp_test::BoxLines;
using vxmp_test::HeadlessFixture;
using vxmp_test::kNoPartitionBox;
using vxmp_test::kPartitionStart;
using vxmp_test::kSuccessBox;
using vxmp_test::PackageFolder;
using vxmp_test::RunUpdateDialog;
using vxmp_test::ScopedRunModes;
using vxmp_test::UpdateOutcome;
using vxmp_test::UtilityDisk;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// An R entry names a full path and is deleted as written; a T entry is a bare name that is joined
// to the folder where the old VornDiag.ini was found. Three deletions and two copies make five
// steps, so the progress moves by 20 percent a step.
constexpr const char* kMediaCfg =
    "Package = Test\n"
    "[UP_DELETE]\n"
    "R,\\DIAGS\\OLD.EXE\n"
    "T,*.TMP\n"
    "T,VornDiag.ini\n"
    "[UP_COPY]\n"
    "DIAGS\\VornDiag.ini \\DIAGS\\VornDiag.ini\n"
    "DIAGS\\DIAGS.TXT \\DIAGS\\DIAGS.TXT\n";

// The lines end in LF where the old version file uses CRLF, and the tests compare the copied file
// byte for byte, so a conversion of line ends on the way would show.
constexpr const char* kNewVersionFile = "[DiagVersion]\nA05\n";
constexpr const char* kNewDiagsText = "the new diagnostics\n";

// An old partition: its diagnostics in `folder` (\DIAGS or \VORNUP\DIAGS).
fixture::Fat16Volume OldPartition(const std::string& folder) {
  fixture::Fat16Volume volume;
  volume.AddFile("\\README.TXT", "stays\r\n");
  // The parent goes in before the folder below it; \DIAGS lies directly in the root and needs
  // none.
  if (folder == "\\VORNUP\\DIAGS") volume.AddDirectory("\\VORNUP");
  volume.AddDirectory(folder);
  volume.AddFile(folder + "\\VORNDIAG.INI", "[DiagVersion]\r\nOLD1\r\n");
  volume.AddFile(folder + "\\OLD.EXE", std::string(5000, 'o'));
  volume.AddFile(folder + "\\A.TMP", "a");
  volume.AddFile(folder + "\\B.TMP", "b");
  // No entry of kMediaCfg matches this file or README.TXT, so both must survive the update.
  volume.AddFile(folder + "\\KEEP.DAT", "kept\r\n");
  return volume;
}

// Every file and folder of the partition on image, as `mdir -/ -b` lists them.
Strings PartitionTree(const std::string& image) {
  fixture::ToolResult listing = fixture::Mdir(image, kPartitionStart, "\\", {"-/", "-b"});
  // A failing mdir is recorded here but does not stop the function: whatever lines were printed
  // are still returned and compared by the caller.
  EXPECT_EQ(listing.exitCode, 0) << listing.output;
  Strings lines;
  std::stringstream in(listing.output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  // The order of entries in a FAT directory depends on which slots were free, so the lines are
  // sorted. A folder such as "::/DIAGS/" then comes before what it holds.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// fsck.fat exits with 0 only when it found no errors. The size comes from a fresh Fat16Volume,
// which is right as long as OldPartition also builds its volume with the default constructor.
void ExpectPartitionClean(const std::string& image) {
  fixture::ToolResult fsck = fixture::FsckPartition(image, kPartitionStart, fixture::Fat16Volume().TotalSectors());
  EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
}

// The package of the update: the new version and diagnostics, kMediaCfg.
void LayPackage(PackageFolder& package) {
  package.SetNewVersion("A05");
  package.Write("DIAGS/DIAGS.TXT", kNewDiagsText);
  package.SetMediaCfg(kMediaCfg);
}

// Prepares the package and a real shell whose commands are logged, but no disk: each test must
// call SetDisk before it opens the dialog or runs a command.
class ShellUpdateTest : public HeadlessFixture {
 protected:
  ShellUpdateTest() {
    LayPackage(package_);
    package_.RecordRealShell();
  }

  std::string Image() const { return package_.DiskPath().string(); }
  Strings Tree() const { return PartitionTree(Image()); }
  void ExpectClean() const { ExpectPartitionClean(Image()); }

  PackageFolder package_;
};

TEST_F(ShellUpdateTest, UpdatesTheDiagsFolderOfThePartition) {
  package_.SetDisk(UtilityDisk(OldPartition("\\DIAGS")));
  UpdateOutcome outcome = RunUpdateDialog(backend_);
  EXPECT_EQ(outcome.sentence,
            "This option will update the diagnostic partition on this computer to version A05 from version OLD1.");
  // The five steps give 0 to 100 in twenties; the second 100 is posted when the update ends.
  EXPECT_EQ(outcome.percents, (std::vector<unsigned>{0, 20, 40, 60, 80, 100, 100}));
  EXPECT_EQ(BoxLines(backend_), Strings{kSuccessBox});
  EXPECT_EQ(Tree(), (Strings{"::/DIAGS/", "::/DIAGS/DIAGS.TXT", "::/DIAGS/KEEP.DAT", "::/DIAGS/VORNDIAG.INI",
                             "::/README.TXT"}));
  EXPECT_EQ(fixture::McopyOut(Image(), kPartitionStart, "\\DIAGS\\VORNDIAG.INI"), kNewVersionFile);
  EXPECT_EQ(fixture::McopyOut(Image(), kPartitionStart, "\\DIAGS\\DIAGS.TXT"), kNewDiagsText);
  EXPECT_EQ(fixture::McopyOut(Image(), kPartitionStart, "\\DIAGS\\KEEP.DAT"), "kept\r\n");
  ExpectClean();
  EXPECT_FALSE(package_.Exists("UP/oldver.ini"));

  // Every command was a sysvolsh process of its own that saw LOGALL=NUL only.
  EXPECT_EQ(vxmp_test::ShellCommands(package_.StandinLog()),
            (Strings{"IFEXISTS SYS:\\VORNUP\\DIAGS", "IFEXISTS SYS:\\DIAGS",
                     "COPYSYS2HD \\DIAGS\\VornDiag.ini UP\\oldver.ini", "DEL \\DIAGS\\OLD.EXE",
                     "DEL \\DIAGS\\*.TMP", "DEL \\DIAGS\\VornDiag.ini", "IFEXISTS SYS:\\DIAGS",
                     "COPYHD2SYS DIAGS\\VornDiag.ini \\DIAGS\\VornDiag.ini",
                     "COPYHD2SYS DIAGS\\DIAGS.TXT \\DIAGS\\DIAGS.TXT"}));
  std::vector<vxmp_test::StandinRun> runs = vxmp_test::ReadStandinLog(package_.StandinLog());
  std::set<std::string> pids;
  for (const vxmp_test::StandinRun& run : runs) {
    pids.insert(run.pid);
    EXPECT_EQ(run.env, Strings{"LOGALL=NUL"}) << run.Command();
  }
  // A process that ran two commands would put its pid into the set once but into the log twice,
  // and the sizes would differ.
  EXPECT_EQ(pids.size(), runs.size());
}

// A copy whose source lies outside the package folder never reaches the partition; the
// copies before it stay, those after it are not made, and there is no success.
TEST_F(ShellUpdateTest, ACopySourceOutsideThePackageIsRefused) {
  package_.SetDisk(UtilityDisk(OldPartition("\\DIAGS")));
  fixture::TempDir outside;
  fixture::WriteFile(outside.File("secret.txt"), "secret\n");
  const std::string climb = "..\\" + fs::path(outside.path()).filename().string() + "\\secret.txt";
  package_.SetMediaCfg("[UP_DELETE]\n[UP_COPY]\nDIAGS\\DIAGS.TXT \\DIAGS\\DIAGS.TXT\n" + climb +
                       " \\DIAGS\\S.TXT\nDIAGS\\VornDiag.ini \\DIAGS\\VornDiag.ini\n");
  RunUpdateDialog(backend_);
  EXPECT_EQ(BoxLines(backend_), Strings{"BOX [Update Error] Invalid line in the configuration file!"});
  EXPECT_EQ(Tree(), (Strings{"::/DIAGS/", "::/DIAGS/A.TMP", "::/DIAGS/B.TMP", "::/DIAGS/DIAGS.TXT", "::/DIAGS/KEEP.DAT",
                             "::/DIAGS/OLD.EXE", "::/DIAGS/VORNDIAG.INI", "::/README.TXT"}));
  EXPECT_EQ(fixture::McopyOut(Image(), kPartitionStart, "\\DIAGS\\VORNDIAG.INI"), "[DiagVersion]\r\nOLD1\r\n");
  ExpectClean();
}

TEST_F(ShellUpdateTest, OldDiagnosticsBelowVornupAndNoDiagsFolder) {
  package_.SetDisk(UtilityDisk(OldPartition("\\VORNUP\\DIAGS")));
  UpdateOutcome outcome = RunUpdateDialog(backend_);
  EXPECT_EQ(outcome.sentence,
            "This option will update the diagnostic partition on this computer to version A05 from version OLD1.");
  // Making \Diags is a step that the total of five does not include, so after it the sixth step
  // posts 6 * 100 / 5 = 120 before the closing 100.
  EXPECT_EQ(outcome.percents, (std::vector<unsigned>{0, 20, 40, 60, 80, 100, 120, 100}));
  EXPECT_EQ(BoxLines(backend_), Strings{kSuccessBox});
  // R,\DIAGS\OLD.EXE named nothing; the T entries emptied \VORNUP\DIAGS of
  // its temporary files and version; \Diags was made for the copies.
  EXPECT_EQ(Tree(), (Strings{"::/DIAGS/", "::/DIAGS/DIAGS.TXT", "::/DIAGS/VORNDIAG.INI", "::/README.TXT",
                             "::/VORNUP/", "::/VORNUP/DIAGS/", "::/VORNUP/DIAGS/KEEP.DAT",
                             "::/VORNUP/DIAGS/OLD.EXE"}));
  ExpectClean();
}

TEST_F(ShellUpdateTest, NoUtilityPartitionChangesNothing) {
  // The files are the same as in the successful test, so only the partition type can be the reason
  // for the refusal.
  fixture::DiskImage disk = UtilityDisk(OldPartition("\\DIAGS"), 0x06);  // a plain FAT16 slot
  package_.SetDisk(disk);
  UpdateOutcome outcome = RunUpdateDialog(backend_);
  EXPECT_FALSE(outcome.updatePressed);
  EXPECT_EQ(outcome.result, ui::IDCANCEL);
  EXPECT_EQ(BoxLines(backend_), Strings{kNoPartitionBox});
  // The whole image is compared, not just the file tree, so a write to the partition table or to
  // unused sectors would fail too.
  EXPECT_EQ(fixture::ReadBytes(Image()), disk.bytes());
}

TEST_F(ShellUpdateTest, FullPartitionEndsTheCopiesWith730) {
  package_.SetDisk(UtilityDisk(OldPartition("\\DIAGS")));
  package_.Write("DIAGS/BIG.BIN", std::string(12 * 1024 * 1024, 'B'));  // more than the 10 MiB partition
  // Without an UP_DELETE section the update goes straight to the copies. The big file comes first
  // so that the small one, which would fit by itself, can show whether the list went on.
  package_.SetMediaCfg(
      "[UP_COPY]\nDIAGS\\BIG.BIN \\DIAGS\\BIG.BIN\nDIAGS\\DIAGS.TXT \\DIAGS\\DIAGS.TXT\n");
  UpdateOutcome outcome = RunUpdateDialog(backend_);
  EXPECT_EQ(BoxLines(backend_),
            Strings{"BOX [Update Error] Error 730 accessing the diagnostic partition:\\nNo more space on the "
                    "diagnostic partition."});
  Strings tree = Tree();
  EXPECT_EQ(std::count(tree.begin(), tree.end(), "::/DIAGS/DIAGS.TXT"), 0) << "the list went on";
  // The copy that ran out of space must still leave a consistent file system behind.
  ExpectClean();
}

// A disk that takes the copy's writes into the system's cache and then cannot store them (a
// loop device over an image in a full tmpfs): the shell's write error ends the update with
// its text, and there is no success.
TEST_F(ShellUpdateTest, ACopyTheDiskDidNotTakeEndsTheUpdateWithItsError) {
  SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired, "needs root for a tmpfs and a loop device");
  fixture::FullTmpfs tmpfs;
  std::string why;
  ASSERT_TRUE(tmpfs.Mount((package_.Path() / "full").string(), 4, &why)) << why;
  UtilityDisk(OldPartition("\\DIAGS")).Save(tmpfs.File("disk.img"));
  tmpfs.FillUp();
  fixture::LoopDevice loop;
  ASSERT_TRUE(loop.Attach(tmpfs.File("disk.img"), false, &why)) << why;
  package_.Write("sysvolsh.dev", loop.node() + "\n");
  package_.Write("DIAGS/BIG.BIN", std::string(2 * 1024 * 1024, 'B'));
  package_.SetMediaCfg("[UP_COPY]\nDIAGS\\BIG.BIN \\DIAGS\\BIG.BIN\nDIAGS\\DIAGS.TXT \\DIAGS\\DIAGS.TXT\n");
  RunUpdateDialog(backend_);
  EXPECT_EQ(BoxLines(backend_),
            Strings{"BOX [Update Error] Error 711 accessing the diagnostic partition:\\nFile error."});
  EXPECT_EQ(vxmp_test::ShellCommands(package_.StandinLog()).back(), "COPYHD2SYS DIAGS\\BIG.BIN \\DIAGS\\BIG.BIN");
}

TEST_F(ShellUpdateTest, DeletingWhatIsNotThereIsNoError) {
  package_.SetDisk(UtilityDisk(OldPartition("\\DIAGS")));
  package_.SetMediaCfg(
      "[UP_DELETE]\nR,\\DIAGS\\NOPE.EXE\nT,NOPE.TXT\n[UP_COPY]\nDIAGS\\DIAGS.TXT \\DIAGS\\DIAGS.TXT\n");
  UpdateOutcome outcome = RunUpdateDialog(backend_);
  EXPECT_EQ(BoxLines(backend_), Strings{kSuccessBox});
  // Two deletions and one copy are three steps: 100 / 3 gives 33 and 200 / 3 gives 66, rounded
  // down, and 300 / 3 gives a full 100. Failed deletions count as steps done.
  EXPECT_EQ(outcome.percents, (std::vector<unsigned>{0, 33, 66, 100, 100}));
  EXPECT_EQ(fixture::McopyOut(Image(), kPartitionStart, "\\DIAGS\\DIAGS.TXT"), kNewDiagsText);
  ExpectClean();
}

TEST_F(ShellUpdateTest, DebugModeCollectsEachCommandLineAndTheShellsLog) {
  package_.UseRealShell();
  package_.SetDisk(UtilityDisk(OldPartition("\\DIAGS")));
  ScopedRunModes modes({.debug = true});
  // The start value 7 is neither of the expected results, so a 0 below must have been written by
  // the call.
  unsigned exitCode = 7;
  EXPECT_EQ(tools::RunPartitionCommand("IFEXISTS SYS:\\DIAGS", &exitCode), 0u);
  EXPECT_EQ(exitCode, 0u);
  std::string first = package_.Read("vxmp.log");
  std::string firstLine = ".\\UP\\sysvolsh.exe /TDE IFEXISTS SYS:\\DIAGS -VERBOSE\n";
  // In debug mode the command line gets -VERBOSE, and vxmp.log takes that line followed by the
  // text of sysvolsh.log.
  EXPECT_EQ(first, firstLine + package_.Read("sysvolsh.log"));
  EXPECT_GT(first.size(), firstLine.size());  // the shell's verbose log is there

  // The return value only tells whether the shell ran and stays 0 here; that the folder is missing
  // is told by exit code 1.
  EXPECT_EQ(tools::RunPartitionCommand("IFEXISTS SYS:\\NONE", &exitCode), 0u);
  EXPECT_EQ(exitCode, 1u);
  // The second command is appended, so the text of the first must still stand at the start of
  // vxmp.log.
  EXPECT_EQ(package_.Read("vxmp.log"),
            first + ".\\UP\\sysvolsh.exe /TDE IFEXISTS SYS:\\NONE -VERBOSE\n" + package_.Read("sysvolsh.log"));
}

TEST_F(ShellUpdateTest, UpdebugKeepsSnapshotsBeforeBetweenAndAfter) {
  package_.SetDisk(UtilityDisk(OldPartition("\\DIAGS")));
  // A leftover of an earlier run, which has to be gone from BEFORE when the new snapshot is taken;
  // the exact list below would show it.
  package_.Write("drive/UPDEBUG/BEFORE/STALE.TXT", "from the last run");
  ScopedRunModes modes({.updebug = true});
  RunUpdateDialog(backend_);
  EXPECT_EQ(BoxLines(backend_), Strings{kSuccessBox});
  auto names = [&](const fs::path& folder) {
    Strings list;
    // The iterator does not descend, and folders are skipped below, so "BEFORE" lists just the
    // files of the partition's root. A missing snapshot folder throws and fails the test.
    for (const auto& e : fs::directory_iterator(package_.Drive() / "UPDEBUG" / folder)) {
      if (e.is_regular_file()) list.push_back(e.path().filename().string());
    }
    std::sort(list.begin(), list.end());
    return list;
  };
  EXPECT_EQ(names("BEFORE"), Strings{"README.TXT"});
  EXPECT_EQ(names("BEFORE/DIAGS"), (Strings{"A.TMP", "B.TMP", "KEEP.DAT", "OLD.EXE", "VORNDIAG.INI"}));
  // Taken after the deletions and before the copies: the three old kinds of file are gone and the
  // new ones are not there yet.
  EXPECT_EQ(names("DELETE/DIAGS"), Strings{"KEEP.DAT"});
  EXPECT_EQ(names("AFTER/DIAGS"), (Strings{"DIAGS.TXT", "KEEP.DAT", "VORNDIAG.INI"}));
  EXPECT_EQ(package_.Read("drive/UPDEBUG/AFTER/DIAGS/VORNDIAG.INI"), kNewVersionFile);
}

// ---- the built program in script mode ----

class ShellUpdateScript : public vxmp_test::ScriptTest {
 protected:
  ShellUpdateScript() {
    LayPackage(package_);
    package_.UseShellUnderTest();
    package_.SetDisk(UtilityDisk(OldPartition("\\DIAGS")));
    // A copy of the program in the package folder, which becomes its working directory.
    fs::copy_file(vxmp_test::VxmpUnderTest().Path(), package_.Path() / vxmp_test::ProgramName("vxmp"));
  }
  PackageFolder package_;
};

TEST_P(ShellUpdateScript, BuiltProgramUpdatesThePartition) {
  SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired, "the main dialog offers the update to administrators (root) only");
  vxmp_test::ProgramRun run = RunVxmp(
      "expect-dialog 102\n"
      "press 1005\n"
      "expect-dialog 144\n"
      "expect-text 1042 This option will update the diagnostic partition on this computer to version A05 from "
      "version OLD1.\n"
      "press 1\n"
      "expect-box Success! | The diagnostic partition was successfully updated.\n"
      "expect-dialog 102\n"
      "press 1045\n"
      "wait-exit\n",
      "", "", vxmp_test::CopyCommand(package_.Path() / vxmp_test::ProgramName("vxmp")));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The progress dialog opens under its template's caption, which it then changes.
  EXPECT_EQ(run.output,
            "DIALOG open 102 Test\n"
            "DIALOG open 144 Update Diagnostic Partition\n"
            "DIALOG open 111 Copy Progress\n"
            "DIALOG front 102\n"
            "DIALOG close 111\n"
            "BOX [Success!] The diagnostic partition was successfully updated.\n"
            "DIALOG close 144\n"
            "DIALOG close 102\n");
  EXPECT_EQ(PartitionTree(package_.DiskPath().string()),
            (Strings{"::/DIAGS/", "::/DIAGS/DIAGS.TXT", "::/DIAGS/KEEP.DAT", "::/DIAGS/VORNDIAG.INI",
                     "::/README.TXT"}));
  ExpectPartitionClean(package_.DiskPath().string());
}

VXMP_ON_EVERY_BACKEND(ShellUpdateScript);

}  // namespace
