// The update dialog and its worker, headless: on the uptest emulation (C:\UP
// under a temporary drive root) and with a stand-in shell that answers each
// command with a chosen exit code, for the percentages and the failure rows.
#include "tools/updlg.h"
#include "ui/resource.h"
#include "update_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace std::chrono_literals;
using vxmp_test::BoxLines;
using vxmp_test::HeadlessFixture;
using vxmp_test::kNoPartitionBox;
using vxmp_test::kSuccessBox;
using vxmp_test::PackageFolder;
using vxmp_test::RunUpdateDialog;
using vxmp_test::ScopedRunModes;
using vxmp_test::ShellCommands;
using vxmp_test::UpdateOutcome;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The ranges are inclusive and follow one another without a gap from 0 to 800, so codes between
// the named errors are checked as well, such as 725 and 733, which have no text of their own.
TEST(PartitionErrorText, EveryRowOfTheTable) {
  struct Case {
    unsigned first, last;
    const char* text;
  } cases[] = {
      {0, 699, "Unknown error"},
      {700, 700, "Unable to locate partition"},
      {701, 701, "Diagnostic partition damaged"},
      {702, 702, "Unable to open the hard drive"},
      {703, 709, "Diagnostic partition damaged"},
      {710, 713, "File error"},
      {714, 715, "Disk error locating directory"},
      {716, 716, "Directory already exists"},
      {717, 717, "File already exists"},
      {718, 718, "Path not found"},
      {719, 719, "Unable to rename file"},
      {720, 724, "Diagnostic partition damaged"},
      {725, 725, "Unknown error"},
      {726, 726, "File not found"},
      {727, 728, "Unknown error"},
      {729, 729, "Unable to delete file"},
      {730, 730, "No more space on the diagnostic partition"},
      {731, 732, "Diagnostic partition damaged"},
      {733, 733, "Unknown error"},
      {734, 734, "Disk error reading file"},
      {735, 735, "Root directory full"},
      {736, 736, "Unable to remove directory name entry"},
      {737, 737, "Directory not empty"},
      {738, 738, "Unknown error"},
      {739, 741, "Diagnostic partition damaged"},
      {742, 744, "Unknown error"},
      {745, 745, "Unable to create local temp file"},
      {746, 746, "Unable to locate local file"},
      {747, 747, "Error writing local file"},
      {748, 800, "Unknown error"},
  };
  for (const Case& c : cases) {
    for (unsigned code = c.first; code <= c.last; ++code) EXPECT_STREQ(tools::PartitionErrorText(code), c.text) << code;
  }
  // The largest 32-bit value must also end in the default text, which a lookup that trusted its
  // argument as an index would not manage.
  EXPECT_STREQ(tools::PartitionErrorText(0xFFFFFFFF), "Unknown error");
}

// The comment line and the blank line must not count as entries. The total is three deletions and
// two copies, 20 percent each; counting those two lines as well would give seven steps of 14
// percent.
constexpr const char* kMediaCfg =
    "Package = Test\n"
    "[UP_DELETE]\n"
    "; old files\n"
    "R,\\DIAGS\\OLD.EXE\n"
    "T,*.TMP\n"
    "\n"
    "T,VornDiag.ini\n"
    "[UP_COPY]\n"
    "DIAGS\\VornDiag.ini \\DIAGS\\VornDiag.ini\n"
    "DIAGS\\DIAGS.TXT \\DIAGS\\DIAGS.TXT\n";

class UpdateTest : public HeadlessFixture {
 protected:
  UpdateTest() {
    package_.SetNewVersion("A05");
    package_.Write("DIAGS/DIAGS.TXT", "new diagnostics\n");
    package_.SetMediaCfg(kMediaCfg);
    ui::RegisterIcon(res::kDriveIcon, ui::Image(32, 32, 0));
  }
  Strings Commands() const { return ShellCommands(package_.StandinLog()); }

  PackageFolder package_;
};

// ---- on the emulation ----

class EmulatedUpdateTest : public UpdateTest {
 protected:
  // The modes object is a member, so the emulation stays switched on for the whole test body and
  // not just for the constructor.
  EmulatedUpdateTest() : modes_({.uptest = true}) {}
  fs::path Up() const { return package_.Drive() / "UP"; }
  // Writes a file of the emulated partition: drive/UP stands for its root, so "DIAGS/A.TMP" plays
  // the part of \DIAGS\A.TMP.
  void Partition(const std::string& path, const std::string& content) const {
    package_.Write(fs::path("drive/UP") / path, content);
  }
  ScopedRunModes modes_;
};

TEST_F(EmulatedUpdateTest, UpdatesCUpAndReportsSuccess) {
  Partition("DIAGS/VornDiag.ini", "; old\n[DiagVersion]\nOLD1\n");
  Partition("DIAGS/OLD.EXE", "old");
  Partition("DIAGS/A.TMP", "a");
  Partition("DIAGS/KEEP.DAT", "keep");
  UpdateOutcome outcome = RunUpdateDialog(backend_);
  EXPECT_EQ(outcome.sentence,
            "This option will update the diagnostic partition on this computer to version A05 from version OLD1.");
  EXPECT_TRUE(outcome.updatePressed);
  EXPECT_EQ(outcome.result, ui::IDOK);
  EXPECT_EQ(outcome.percents, (std::vector<unsigned>{0, 20, 40, 60, 80, 100, 100}));
  EXPECT_EQ(BoxLines(backend_), Strings{kSuccessBox});
  EXPECT_EQ(outcome.progressCaption, "Diagnostic Partition Update Progress");
  EXPECT_EQ(outcome.progressIcon, res::kDriveIcon);
  EXPECT_TRUE(outcome.hiddenAtFirstProgress);

  Strings files;
  for (const auto& entry : fs::directory_iterator(Up() / "DIAGS")) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (Strings{"DIAGS.TXT", "KEEP.DAT", "VornDiag.ini"}));
  EXPECT_EQ(package_.Read("drive/UP/DIAGS/VornDiag.ini"), "[DiagVersion]\nA05\n");
  EXPECT_FALSE(package_.Exists("UP/oldver.ini"));  // the copy of the old version is gone
}

// Each round puts the version file into another folder and reads the version back from the
// dialog's sentence. The last one has the folder but no version file, which gives "Unknown" and is
// not an error.
TEST_F(EmulatedUpdateTest, OldDiagnosticsFolderDecidesVersionAndTDeletions) {
  struct Case {
    const char* folder;   // where the old VornDiag.ini is ("" = the root)
    const char* version;  // "" = none on the partition
    const char* shown;
  } cases[] = {
      {"VORNUP/DIAGS", "V1", "V1"},
      {"DIAGS", "D2", "D2"},
      {"", "R3", "R3"},
      {"DIAGS", "", "Unknown"},
  };
  for (const Case& c : cases) {
    // Clears the round before; otherwise its version file could be found first and hide the one of
    // this round.
    fs::remove_all(Up());
    // With an empty folder name the path is still that of UP itself, so the third case puts its
    // files into the root.
    fs::create_directories(Up() / c.folder);
    // An empty version string means that no version file is written at all, not one with an empty
    // entry.
    if (*c.version) Partition(fs::path(c.folder) / "VornDiag.ini", std::string("[DiagVersion]\n") + c.version + "\n");
    Partition(fs::path(c.folder) / "X.TMP", "x");
    UpdateOutcome outcome = RunUpdateDialog(backend_, false);  // look, then Cancel
    EXPECT_EQ(outcome.result, ui::IDCANCEL) << c.folder;
    EXPECT_EQ(outcome.sentence, std::string("This option will update the diagnostic partition on this computer to "
                                            "version A05 from version ") +
                                    c.shown + ".")
        << c.folder;
    EXPECT_TRUE(fs::exists(Up() / c.folder / "X.TMP")) << "Cancel changed the partition";
  }
  // Checked once after the loop, because none of the four rounds may show a box.
  EXPECT_TRUE(BoxLines(backend_).empty());
}

TEST_F(EmulatedUpdateTest, TEntriesDeleteBelowVornupDiags) {
  Partition("VORNUP/DIAGS/VornDiag.ini", "[DiagVersion]\nV1\n");
  Partition("VORNUP/DIAGS/A.TMP", "a");
  Partition("DIAGS/A.TMP", "stays");
  UpdateOutcome outcome = RunUpdateDialog(backend_);
  EXPECT_EQ(BoxLines(backend_), Strings{kSuccessBox});
  EXPECT_FALSE(fs::exists(Up() / "VORNUP/DIAGS/A.TMP"));
  // The new version file goes to \DIAGS, but \VORNUP\DIAGS is searched first. If the old file
  // stayed, the next update would still report V1.
  EXPECT_FALSE(fs::exists(Up() / "VORNUP/DIAGS/VornDiag.ini"));
  // The same name in \DIAGS is left alone, because a T entry applies only to the folder where the
  // old diagnostics were found.
  EXPECT_TRUE(fs::exists(Up() / "DIAGS/A.TMP"));
  // The copies follow the target path in MEDIA.CFG, wherever the old diagnostics were.
  EXPECT_EQ(package_.Read("drive/UP/DIAGS/DIAGS.TXT"), "new diagnostics\n");
}

// Nothing is written below drive/UP here, so the emulation has no root folder to show as a
// partition.
TEST_F(EmulatedUpdateTest, NoCUpIsNoPartition) {
  UpdateOutcome outcome = RunUpdateDialog(backend_);
  EXPECT_FALSE(outcome.updatePressed);
  EXPECT_EQ(outcome.result, ui::IDCANCEL);
  EXPECT_EQ(BoxLines(backend_), Strings{kNoPartitionBox});
  EXPECT_EQ(Boxes()[0].flags, ui::MB_ICONINFORMATION);
}

// ---- with a stand-in shell ----

TEST_F(UpdateTest, PercentagesForThreeDeletionsTwoCopiesAndNoDiags) {
  // Each line holds an exit code and the beginning of the commands that get it; other commands end
  // with 0. So \VORNUP\DIAGS is found here, while \DIAGS is missing and has to be made.
  package_.UseStandinShell("1 IFEXISTS SYS:\\DIAGS\n");
  UpdateOutcome outcome = RunUpdateDialog(backend_);
  // Three deletions reach 60, making the folder 80, and the two copies 100 and 120, because the
  // total of five leaves the folder out. The closing 100 follows.
  EXPECT_EQ(outcome.percents, (std::vector<unsigned>{0, 20, 40, 60, 80, 100, 120, 100}));
  EXPECT_EQ(BoxLines(backend_), Strings{kSuccessBox});
  // The R entry keeps its own path, while both T entries get \VORNUP\DIAGS in front. MD comes
  // after the deletions and before the first copy, which needs the folder.
  EXPECT_EQ(Commands(), (Strings{
                            "IFEXISTS SYS:\\VORNUP\\DIAGS",
                            "COPYSYS2HD \\VORNUP\\DIAGS\\VornDiag.ini UP\\oldver.ini",
                            "DEL \\DIAGS\\OLD.EXE",
                            "DEL \\VORNUP\\DIAGS\\*.TMP",
                            "DEL \\VORNUP\\DIAGS\\VornDiag.ini",
                            "IFEXISTS SYS:\\DIAGS",
                            "MD \\Diags",
                            "COPYHD2SYS DIAGS\\VornDiag.ini \\DIAGS\\VornDiag.ini",
                            "COPYHD2SYS DIAGS\\DIAGS.TXT \\DIAGS\\DIAGS.TXT",
                        }));
  // One process per command, each with LOGALL=NUL as its only variable.
  std::vector<vxmp_test::StandinRun> runs = vxmp_test::ReadStandinLog(package_.StandinLog());
  std::set<std::string> pids;
  for (const vxmp_test::StandinRun& run : runs) {
    pids.insert(run.pid);
    EXPECT_EQ(run.env, Strings{"LOGALL=NUL"});
    EXPECT_EQ(run.args[0], "/TDE");
  }
  // Equal sizes mean that no pid occurs twice in the log.
  EXPECT_EQ(pids.size(), runs.size());
}

// With no entries the total is zero and cannot serve as a divisor. The one step that is left,
// making \Diags, posts 100, and the end of the update posts it again.
TEST_F(UpdateTest, EmptyListsPost100ForTheDiagsStep) {
  package_.SetMediaCfg("[UP_DELETE]\n[UP_COPY]\n");
  package_.UseStandinShell("1 IFEXISTS SYS:\\DIAGS\n");
  UpdateOutcome outcome = RunUpdateDialog(backend_);
  EXPECT_EQ(outcome.percents, (std::vector<unsigned>{0, 100, 100}));
  EXPECT_EQ(BoxLines(backend_), Strings{kSuccessBox});
}

// A process can hand back only eight bits of its exit code, so 730 arrives as 730 - 512 = 218 and
// is turned back before the text is looked up. A small code such as 1 stays as it is. The first
// failing copy ends the list.
TEST_F(UpdateTest, ExitCodesOfCopiesEndTheListWithTheirText) {
  struct Case {
    const char* codes;
    const char* box;
    size_t copiesRun;
  } cases[] = {
      {"218 COPYHD2SYS DIAGS\\VornDiag.ini\n",
       "BOX [Update Error] Error 730 accessing the diagnostic partition:\\nNo more space on the diagnostic partition.",
       1},
      {"1 COPYHD2SYS DIAGS\\VornDiag.ini\n",
       "BOX [Update Error] Error 1 accessing the diagnostic partition:\\nUnknown error.", 1},
      {"1 COPYHD2SYS DIAGS\\DIAGS.TXT\n",
       "BOX [Update Error] Error 1 accessing the diagnostic partition:\\nUnknown error.", 2},
  };
  for (const Case& c : cases) {
    // Log and events both carry over from round to round. The log is removed and the event count
    // is remembered, so that the checks see this round only.
    fs::remove(package_.StandinLog());
    size_t mark = backend_.Events().size();
    package_.UseStandinShell(c.codes);
    UpdateOutcome outcome = RunUpdateDialog(backend_);
    // The dialog still ends with IDOK after a failed copy: the result says that Update was
    // pressed, not that it worked.
    EXPECT_EQ(outcome.result, ui::IDOK);
    EXPECT_EQ(BoxLines(backend_, mark), Strings{c.box}) << c.codes;  // and no success
    size_t copies = 0;
    // rfind with position 0 matches only at the start of the string, and the comparison adds 1 or
    // 0.
    for (const std::string& command : Commands()) copies += command.rfind("COPYHD2SYS", 0) == 0;
    EXPECT_EQ(copies, c.copiesRun) << c.codes;
    // The failed copy does not advance the progress. With the three deletions done it stands at 60
    // when the first copy fails, and at 60 + 20 = 80 when the second one does.
    EXPECT_EQ(outcome.percents.back(), 60u + 20u * (c.copiesRun - 1)) << c.codes;
  }
}

TEST_F(UpdateTest, DeletionErrorsDoNotCount) {
  // 214 + 512 = 726. The code is answered to all three DEL commands, yet the deletions still count
  // as steps and the copies follow.
  package_.UseStandinShell("214 DEL\n");  // 726, the file is not there
  UpdateOutcome outcome = RunUpdateDialog(backend_);
  EXPECT_EQ(BoxLines(backend_), Strings{kSuccessBox});
  EXPECT_EQ(outcome.percents, (std::vector<unsigned>{0, 20, 40, 60, 80, 100, 100}));
}

TEST_F(UpdateTest, InvalidDeletionEntryEndsTheListAndTheCopiesAfterOne) {
  // The entries are an unknown letter, a missing comma, two letters, an empty path and an empty
  // letter.
  for (const char* entry : {"X,\\DIAGS\\A.EXE", "R\\DIAGS\\A.EXE", "RT,\\DIAGS\\A.EXE", "R,", ",\\A"}) {
    fs::remove(package_.StandinLog());
    size_t mark = backend_.Events().size();
    package_.SetMediaCfg(std::string("[UP_DELETE]\nR,\\DIAGS\\FIRST.EXE\n") + entry +
                         "\nR,\\DIAGS\\LAST.EXE\n[UP_COPY]\nDIAGS\\VornDiag.ini \\DIAGS\\VornDiag.ini\n"
                         "DIAGS\\DIAGS.TXT \\DIAGS\\DIAGS.TXT\n");
    package_.UseStandinShell();
    RunUpdateDialog(backend_);
    // There is one box only, although the copies had already begun when it was due, and no success
    // box after it.
    EXPECT_EQ(BoxLines(backend_, mark), Strings{"BOX [Update Error] Invalid line in the configuration file!"})
        << entry;
    Strings commands = Commands();
    // The first two commands are the checks made when the dialog opens, so they are left out.
    // LAST.EXE is not deleted, the first copy still runs, and the second one does not.
    EXPECT_EQ(Strings(commands.begin() + 2, commands.end()),
              (Strings{"DEL \\DIAGS\\FIRST.EXE", "IFEXISTS SYS:\\DIAGS",
                       "COPYHD2SYS DIAGS\\VornDiag.ini \\DIAGS\\VornDiag.ini"}))
        << entry;
  }
}

// A copy whose source reaches out of the package folder would put any file of the machine
// on the partition: the row is refused as an invalid line, and the update ends with it.
TEST_F(UpdateTest, ACopySourceOutsideThePackageIsAnInvalidLine) {
  // The sources climb up directly, climb up after entering a folder, or start at the root with
  // either kind of slash. The quoted ones and the one with leading blanks and a tab make sure that
  // the check sees the path after it has been parsed.
  for (const char* entry : {"..\\..\\secret.txt \\DIAGS\\S.TXT", "DIAGS\\..\\..\\secret.txt \\DIAGS\\S.TXT",
                            "\\etc\\shadow \\DIAGS\\S.TXT", "/etc/shadow \\DIAGS\\S.TXT",
                            "\"..\\secret.txt\" \\DIAGS\\S.TXT", "\"..\\two words\" \\DIAGS\\S.TXT",
                            "  ..\\secret.txt\t\\DIAGS\\S.TXT"}) {
    fs::remove(package_.StandinLog());
    size_t mark = backend_.Events().size();
    package_.SetMediaCfg(std::string("[UP_DELETE]\n[UP_COPY]\nDIAGS\\VornDiag.ini \\DIAGS\\VornDiag.ini\n") + entry +
                         "\nDIAGS\\DIAGS.TXT \\DIAGS\\DIAGS.TXT\n");
    package_.UseStandinShell();
    UpdateOutcome outcome = RunUpdateDialog(backend_);
    EXPECT_EQ(outcome.result, ui::IDOK);
    EXPECT_EQ(BoxLines(backend_, mark), Strings{"BOX [Update Error] Invalid line in the configuration file!"}) << entry;
    Strings commands = Commands();
    // The valid row before the refused one has been copied, and the valid row after it is not
    // reached.
    EXPECT_EQ(Strings(commands.begin() + 2, commands.end()),
              (Strings{"IFEXISTS SYS:\\DIAGS", "COPYHD2SYS DIAGS\\VornDiag.ini \\DIAGS\\VornDiag.ini"}))
        << entry;
  }
  // A source that only passes through a ".." inside the package folder stays in it.
  fs::remove(package_.StandinLog());
  size_t mark = backend_.Events().size();
  package_.SetMediaCfg("[UP_DELETE]\n[UP_COPY]\nDIAGS\\..\\DIAGS\\DIAGS.TXT \\DIAGS\\DIAGS.TXT\n");
  RunUpdateDialog(backend_);
  EXPECT_EQ(BoxLines(backend_, mark), Strings{kSuccessBox});
  // The path is only judged, not rewritten: the shell receives the ".." just as MEDIA.CFG has it.
  EXPECT_EQ(Commands().back(), "COPYHD2SYS DIAGS\\..\\DIAGS\\DIAGS.TXT \\DIAGS\\DIAGS.TXT");
}

// A missing section is an error, unlike an empty one, which counts as a list with nothing to copy
// and ends in success.
TEST_F(UpdateTest, NoCopySectionIsAnError) {
  package_.SetMediaCfg("[UP_DELETE]\nR,\\DIAGS\\OLD.EXE\n");
  package_.UseStandinShell();
  RunUpdateDialog(backend_);
  EXPECT_EQ(BoxLines(backend_), Strings{"BOX [Update Error] Error in MEDIA.CFG, no UP_COPY section found."});
}

TEST_F(UpdateTest, DiagsThatCannotBeMadeEndsTheUpdate) {
  // 204 + 512 = 716. The probe reports \DIAGS as missing and making it fails, which gives two
  // boxes: one for the command and one for the step.
  package_.UseStandinShell("1 IFEXISTS SYS:\\DIAGS\n204 MD\n");
  UpdateOutcome outcome = RunUpdateDialog(backend_);
  EXPECT_EQ(BoxLines(backend_), (Strings{
                                    "BOX [Update Error] Error 716 accessing the diagnostic partition:\\nDirectory "
                                    "already exists.",
                                    "BOX [Update Error] Could not create the diagnostic directory!",
                                }));
  // With MD as the last command, no copy was tried into a folder that is not there.
  EXPECT_EQ(Commands().back(), "MD \\Diags");
}

TEST_F(UpdateTest, OverlongCommandIsNotRunCut) {
  // "COPYHD2SYS DIAGS\DIAGS.TXT " is 27 characters; the step's buffer holds 127.
  std::string target = "\\DIAGS\\" + std::string(94, 'L');
  // The target is 7 + 94 = 101 characters long, which makes 27 + 101 = 128, one more than fits.
  // Running it cut short would write to a wrong file name, so the step is refused and the box
  // shows the full command.
  package_.SetMediaCfg("[UP_COPY]\nDIAGS\\DIAGS.TXT " + target + "\n");
  package_.UseStandinShell();
  RunUpdateDialog(backend_);
  EXPECT_EQ(BoxLines(backend_), Strings{"BOX [Update Error] This update step was not run: its partition command is "
                                        "longer than 127 characters:\\nCOPYHD2SYS DIAGS\\DIAGS.TXT " +
                                        target});
  for (const std::string& command : Commands()) EXPECT_EQ(command.find("COPYHD2SYS"), std::string::npos);
  // One character less runs.
  package_.SetMediaCfg("[UP_COPY]\nDIAGS\\DIAGS.TXT " + target.substr(0, target.size() - 1) + "\n");
  // The mark is set after the first update, so the refusal box is not counted against this one.
  size_t mark = backend_.Events().size();
  RunUpdateDialog(backend_);
  EXPECT_EQ(BoxLines(backend_, mark), Strings{kSuccessBox});
  // 27 + 100 = 127 fills the limit exactly. The switch /TDE is not part of this length.
  EXPECT_EQ(Commands().back().size(), 127u);
}

TEST_F(UpdateTest, NoPartitionShowsTheWarningAndChangesNothing) {
  // 188 + 512 = 700. Only exit code 1 means that a folder is missing and lets the search go on;
  // this code ends it, so \DIAGS is not probed.
  package_.UseStandinShell("188 IFEXISTS\n");  // UNABLE_TO_LOCATE_PARTITION
  UpdateOutcome outcome = RunUpdateDialog(backend_);
  EXPECT_FALSE(outcome.updatePressed);
  EXPECT_EQ(outcome.result, ui::IDCANCEL);
  EXPECT_EQ(BoxLines(backend_), Strings{kNoPartitionBox});
  EXPECT_EQ(Commands(), Strings{"IFEXISTS SYS:\\VORNUP\\DIAGS"});
}

TEST_F(UpdateTest, VerboseModeShowsTheStatusBeforeTheWarning) {
  ScopedRunModes modes({.verbose = true});
  // 1 sends the search on from \VORNUP\DIAGS to \DIAGS, where 233 + 512 = 745 stops it. The
  // verbose boxes show the code after it has been turned back.
  package_.UseStandinShell("1 IFEXISTS SYS:\\VORNUP\n233 IFEXISTS SYS:\\DIAGS\n");
  RunUpdateDialog(backend_);
  EXPECT_EQ(BoxLines(backend_),
            (Strings{
                "BOX [Verbose] \".\\UP\\sysvolsh.exe /TDE IFEXISTS SYS:\\VORNUP\\DIAGS\" execStatus = 0, exitCode=1",
                "BOX [Verbose] \".\\UP\\sysvolsh.exe /TDE IFEXISTS SYS:\\DIAGS\" execStatus = 0, exitCode=745",
                "BOX [Verbose] execStatus = 0, exitCode=745",
                kNoPartitionBox,
            }));
}

TEST_F(UpdateTest, ShellThatDoesNotStartIsNoPartition) {
  ScopedRunModes modes({.verbose = true});
  UpdateOutcome outcome = RunUpdateDialog(backend_);  // no UP/sysvolsh
  EXPECT_EQ(outcome.result, ui::IDCANCEL);
  // The start fails with status 2, the number of ENOENT, while the exit code is still 0. The
  // status has to be looked at first, since 0 alone would mean that the folder was found.
  EXPECT_EQ(BoxLines(backend_), (Strings{"BOX [Verbose] execStatus = 2, exitCode=0", kNoPartitionBox}));
}

TEST_F(UpdateTest, CancelRunsOnlyThePreChecks) {
  package_.UseStandinShell();
  UpdateOutcome outcome = RunUpdateDialog(backend_, false);
  EXPECT_EQ(outcome.result, ui::IDCANCEL);
  EXPECT_TRUE(outcome.percents.empty());
  // Both commands run while the dialog opens, to find the folder and the old version for its
  // sentence. They only read from the partition.
  EXPECT_EQ(Commands(), (Strings{"IFEXISTS SYS:\\VORNUP\\DIAGS",
                                 "COPYSYS2HD \\VORNUP\\DIAGS\\VornDiag.ini UP\\oldver.ini"}));
}

TEST_F(UpdateTest, TheSessionMayNotEndWhileTheDialogIsOpen) {
  package_.UseStandinShell();
  // The value is set in a call made for the other thread and read here, hence the atomic; -1 would
  // mean that the question was never asked.
  std::atomic<int> whileOpen{-1};
  // DoModal does not return until the dialog closes, so a second thread has to play the user. It
  // must press Cancel at the end, or the test would hang.
  std::thread person([&] {
    backend_.WaitFor([] { return ui::TopDialog() != nullptr && ui::TopDialog()->TemplateId() == 144; }, 30s);
    backend_.Call([&] { whileOpen = ui::QueryEndSession(); }, 30s);
    backend_.Press(ui::IDCANCEL);
  });
  tools::CUPDlg dialog;
  dialog.DoModal();
  // The thread uses locals of this test by reference and has to end before they go; after the join
  // its answer is final.
  person.join();
  EXPECT_EQ(whileOpen, 0);
  EXPECT_TRUE(ui::QueryEndSession());
  // The refusal belongs to the update dialog and not to open dialogs in general.
  ui::Dialog other(106);  // a dialog without an objection of its own
  ASSERT_TRUE(other.Create());
  EXPECT_TRUE(ui::QueryEndSession());
}

TEST_F(UpdateTest, UpdateDialogLooksAsItShould) {
  package_.UseStandinShell();
  std::thread person([&] {
    backend_.WaitFor([] { return ui::TopDialog() != nullptr && ui::TopDialog()->TemplateId() == 144; }, 30s);
    // The dialog is examined inside Call rather than directly from this thread, which is not the
    // one running it.
    backend_.Call(
        [&] {
          ui::Dialog* d = ui::TopDialog();
          EXPECT_EQ(d->FocusedControl(), ui::IDOK);  // Update has the focus
          ui::ImageSurface s = backend_.Render(*d, 1044);
          // An ASSERT leaves only this lambda, so a failure still gets to the Cancel below and the
          // dialog closes. It also guards the index 0 that follows.
          ASSERT_FALSE(s.Texts().empty());
          EXPECT_EQ(s.Texts()[0].colour, ui::Rgb(255, 0, 0));  // red, bold, 13 high
          EXPECT_EQ(s.Texts()[0].font.height, 13);
          // 400 is the normal font weight, so a value above it means bolder text.
          EXPECT_GT(s.Texts()[0].font.weight, 400);
        },
        30s);
    backend_.Press(ui::IDCANCEL);
  });
  tools::CUPDlg dialog;
  dialog.DoModal();
  person.join();
}

}  // namespace
