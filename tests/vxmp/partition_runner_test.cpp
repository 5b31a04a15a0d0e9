// The partition shell runner with a stand-in shell (command line,
// environment, exit codes, verbose boxes, the debug log) and the uptest
// emulation on C:\UP under a temporary drive root.
#include "platform/system.h"
#include "tools/partition_runner.h"
#include "update_fixture.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

using tools::EmulatedStep;
using tools::PlanEmulation;
using tools::RunPartitionCommand;
using vxmp_test::HeadlessFixture;
using vxmp_test::PackageFolder;
using vxmp_test::ScopedRunModes;
namespace fs = std::filesystem;

TEST(PartitionShellCommandLine, NormalAndDebug) {
  EXPECT_EQ(tools::PartitionShellCommandLine("IFEXISTS SYS:\\DIAGS"), ".\\UP\\sysvolsh.exe /TDE IFEXISTS SYS:\\DIAGS");
  ScopedRunModes modes({.debug = true});
  EXPECT_EQ(tools::PartitionShellCommandLine("IFEXISTS SYS:\\DIAGS"),
            ".\\UP\\sysvolsh.exe /TDE IFEXISTS SYS:\\DIAGS -VERBOSE");
}

TEST(PartitionShellCommandLineDeathTest, LineBeyond255CharactersEndsTheProgram) {
  std::string command = "DEL \\" + std::string(227, 'x');  // 23 + 232 = 255 characters fit
  EXPECT_EQ(tools::PartitionShellCommandLine(command).size(), 255u);
  // One more x makes 256 characters. EXPECT_EXIT runs the call in a child process, so the exit
  // with code 1 does not end the test program, and it looks for the message on the child's stderr.
  EXPECT_EXIT(tools::PartitionShellCommandLine(command + "x"), testing::ExitedWithCode(1), "Buffer Overrun");
}

class RunnerTest : public HeadlessFixture {
 protected:
  PackageFolder package_;
};

TEST_F(RunnerTest, ShellRunsWithOnlyLogallNulAndItsExitCodeMapped) {
  // Of these codes, 188 to 254 come back raised by 512, as in 188 + 512 = 700 and 254 + 512 = 766,
  // while their neighbours 187 and 255 stay as they are and so pin both ends of the range. A shell
  // killed by a signal gives 0xC0000000 plus the signal number, 11 for a segmentation fault.
  struct Case {
    const char* standin;  // what the stand-in exits with
    unsigned exitCode;    // what the caller gets
  } cases[] = {
      {"0", 0},       {"1", 1},     {"101", 101}, {"187", 187},        {"188", 700},
      {"218", 730},   {"254", 766}, {"255", 255}, {"segv", 0xC000000B},
  };
  for (const Case& c : cases) {
    package_.UseStandinShell(c.standin);
    // No case expects this number, so an exit code that was never stored shows up.
    unsigned exitCode = 12345;
    EXPECT_EQ(RunPartitionCommand("IFEXISTS SYS:\\DIAGS", &exitCode), 0u) << c.standin;
    EXPECT_EQ(exitCode, c.exitCode) << c.standin;
  }
  std::vector<vxmp_test::StandinRun> runs = vxmp_test::ReadStandinLog(package_.StandinLog());
  // The count is checked first because the loop below would pass on an empty log.
  ASSERT_EQ(runs.size(), std::size(cases));
  for (const vxmp_test::StandinRun& run : runs) {
    EXPECT_EQ(run.args, (std::vector<std::string>{"/TDE", "IFEXISTS", "SYS:\\DIAGS"}));
    // Comparing the whole list shows that the shell's environment is replaced, not added to.
    EXPECT_EQ(run.env, std::vector<std::string>{"LOGALL=NUL"});
  }
  EXPECT_TRUE(Boxes().empty());  // nothing is shown outside verbose mode
}

TEST_F(RunnerTest, ShellThatCannotStartGivesTheSystemError) {
  unsigned exitCode = 12345;
  EXPECT_EQ(RunPartitionCommand("IFEXISTS SYS:\\DIAGS", &exitCode), unsigned(ENOENT));
  EXPECT_EQ(exitCode, 0u);
}

TEST_F(RunnerTest, VerboseModeShowsEachRunsStatus) {
  ScopedRunModes modes({.verbose = true});
  package_.UseStandinShell("218");
  unsigned exitCode = 0;
  RunPartitionCommand("COPYHD2SYS DIAGS\\A.TXT \\DIAGS\\A.TXT", &exitCode);
  // Without an exit code pointer the box leaves out the exitCode part.
  RunPartitionCommand("DEL \\DIAGS\\A.TXT");
  std::vector<std::string> expected = {
      "BOX [Verbose] \".\\UP\\sysvolsh.exe /TDE COPYHD2SYS DIAGS\\A.TXT \\DIAGS\\A.TXT\" execStatus = 0, "
      "exitCode=730",
      "BOX [Verbose] \".\\UP\\sysvolsh.exe /TDE DEL \\DIAGS\\A.TXT\" execStatus = 0",
  };
  EXPECT_EQ(vxmp_test::BoxLines(backend_), expected);
  EXPECT_EQ(Boxes()[0].flags, ui::MB_ICONINFORMATION);
}

TEST_F(RunnerTest, DebugModeRunsVerboseWithNoEnvironmentAndCollectsTheLog) {
  ScopedRunModes modes({.debug = true});
  package_.UseStandinShell();
  // The test writes the shell's log itself before each run. The runner adds its command line and
  // then this log to vxmp.log, so the second run must extend what the first one left there.
  package_.Write("sysvolsh.log", "first run's log\n");
  RunPartitionCommand("IFEXISTS SYS:\\DIAGS");
  package_.Write("sysvolsh.log", "second run's log\nline 2\n");
  unsigned exitCode = 0;
  RunPartitionCommand("MD \\Diags", &exitCode);
  EXPECT_EQ(package_.Read("vxmp.log"),
            ".\\UP\\sysvolsh.exe /TDE IFEXISTS SYS:\\DIAGS -VERBOSE\n"
            "first run's log\n"
            ".\\UP\\sysvolsh.exe /TDE MD \\Diags -VERBOSE\n"
            "second run's log\nline 2\n");
  std::vector<vxmp_test::StandinRun> runs = vxmp_test::ReadStandinLog(package_.StandinLog());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].args, (std::vector<std::string>{"/TDE", "MD", "\\Diags", "-VERBOSE"}));
  // Debug mode drops even the LOGALL=NUL that an ordinary run passes.
  EXPECT_TRUE(runs[0].env.empty());
  EXPECT_TRUE(runs[1].env.empty());
}

// ---- the uptest emulation ----

TEST(PlanEmulation, ExactCommandLinesAndPaths) {
  using K = EmulatedStep::Kind;
  // A copy with one parameter uses C:\UP itself as the other end. DEL puts its own backslash after
  // C:\UP, so \DIAGS gives a doubled one and a plain "a" gives C:\UP\a. More than one parameter to
  // DEL adds -Q, yet only the first is used.
  struct Case {
    const char* command;
    K kind;
    const char* text;
  } cases[] = {
      {"COPYHD2SYS DIAGS\\A.TXT", K::Command, "copy DIAGS\\A.TXT C:\\UP"},
      {"copyhd2sys DIAGS\\A.TXT \\DIAGS\\A.TXT", K::Command, "copy DIAGS\\A.TXT C:\\UP\\DIAGS\\A.TXT"},
      {"COPYHD2SYS a \\b \\c", K::Command, "copy a C:\\UP\\b"},  // a third parameter is ignored
      {"COPYSYS2HD UP\\oldver.ini", K::Command, "copy C:\\UP UP\\oldver.ini"},
      {"COPYSYS2HD \\DIAGS\\VornDiag.ini UP\\oldver.ini", K::Command,
       "copy C:\\UP\\DIAGS\\VornDiag.ini UP\\oldver.ini"},
      {"IFEXISTS SYS:\\DIAGS", K::Exists, "C:\\UP\\DIAGS"},
      {"IfExists SYS:\\VORNUP\\DIAGS", K::Exists, "C:\\UP\\VORNUP\\DIAGS"},
      {"IFEXISTS \\DIAGS", K::Exists, "\\DIAGS"},  // no drive: the local path itself
      {"DEL \\DIAGS\\OLD.EXE", K::Command, "del C:\\UP\\\\DIAGS\\OLD.EXE"},
      {"DEL \\DIAGS\\*.TMP \\DIAGS\\B.TMP", K::Command, "del -Q C:\\UP\\\\DIAGS\\*.TMP"},
      {"DEL a b c", K::Command, "del -Q C:\\UP\\a"},
      {"MD \\Diags", K::MakeDirectory, "C:\\UP\\Diags"},
      {"MD\t\\Diags\n", K::MakeDirectory, "C:\\UP\\Diags"},
      {"MD \\A \\B \\C", K::WrongCount, "Emulating MD: Incorrect number of parameters"},
      {"COPYHD2SYS", K::WrongCount, "Emulating COPYHD2SYS: Incorrect number of parameters"},
      {"COPYSYS2HD", K::WrongCount, "Emulating COPYSYS2HD: Incorrect number of parameters"},
      {"IFEXISTS", K::WrongCount, "Emulating IFEXISTS: Incorrect number of parameters"},
      {"IFEXISTS a b", K::WrongCount, "Emulating IFEXISTS: Incorrect number of parameters"},
      {"DEL", K::WrongCount, "Emulating DEL: Incorrect number of parameters"},
      {"DIR \\DIAGS", K::Unsupported, "Emulating MD: Unsupported SYSVOLSH Command"},
      {"", K::Nothing, ""},
      {" \t\n", K::Nothing, ""},
  };
  for (const Case& c : cases) {
    EmulatedStep step = PlanEmulation(c.command, true);
    EXPECT_EQ(step.kind, c.kind) << c.command;
    EXPECT_EQ(step.text, c.text) << c.command;
  }
  EXPECT_EQ(PlanEmulation("IFEXISTS SYS:\\DIAGS", false).kind, K::Nothing);  // nothing asks for the answer
}

class EmulationTest : public RunnerTest {
 protected:
  EmulationTest() : modes_({.uptest = true}) {
    package_.UseStandinShell();  // must never run
  }
  ~EmulationTest() override { EXPECT_FALSE(fs::exists(package_.StandinLog())) << "the emulation started the shell"; }
  fs::path Up() const { return package_.Drive() / "UP"; }
  void MakeUp() const { fs::create_directories(Up()); }

  ScopedRunModes modes_;
};

TEST_F(EmulationTest, WithoutCUpEveryCommandGivesStatus1) {
  // Even the empty command gives 1, so the missing folder is noticed before the command's own
  // meaning counts.
  for (const char* command : {"IFEXISTS SYS:\\DIAGS", "MD \\Diags", "DEL \\X", "DIR", ""}) {
    unsigned exitCode = 7;
    EXPECT_EQ(RunPartitionCommand(command, &exitCode), 1u) << command;
    EXPECT_EQ(exitCode, 0u) << command;
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(EmulationTest, IfExistsAndMdWorkOnCUp) {
  MakeUp();
  unsigned exitCode = 7;
  // The answer is in the exit code, 1 for missing and 0 for present; the return value is 0 both
  // times because the question itself could be asked.
  EXPECT_EQ(RunPartitionCommand("IFEXISTS SYS:\\DIAGS", &exitCode), 0u);
  EXPECT_EQ(exitCode, 1u);
  EXPECT_EQ(RunPartitionCommand("MD \\Diags", &exitCode), 0u);
  EXPECT_TRUE(fs::is_directory(Up() / "Diags"));
  EXPECT_EQ(RunPartitionCommand("IFEXISTS SYS:\\DIAGS", &exitCode), 0u);
  EXPECT_EQ(exitCode, 0u);  // names compare without regard to case
  // With no pointer for the answer, the step is planned as Nothing and still succeeds.
  EXPECT_EQ(RunPartitionCommand("IFEXISTS SYS:\\NONE"), 0u);
  // MD reports its failure as a system error in the return value, unlike the copies below, which
  // report theirs in the exit code.
  EXPECT_EQ(RunPartitionCommand("MD \\Diags"), unsigned(EEXIST));
}

TEST_F(EmulationTest, CopiesAndDeletesGoThroughTheInterpreter) {
  MakeUp();
  fs::create_directories(Up() / "DIAGS");
  package_.Write("DIAGS/A.TXT", "new A\n");
  unsigned exitCode = 7;
  EXPECT_EQ(RunPartitionCommand("COPYHD2SYS DIAGS\\A.TXT \\DIAGS\\A.TXT", &exitCode), 0u);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(package_.Read("drive/UP/DIAGS/A.TXT"), "new A\n");

  EXPECT_EQ(RunPartitionCommand("COPYSYS2HD \\DIAGS\\A.TXT UP\\back.txt", &exitCode), 0u);
  EXPECT_EQ(package_.Read("UP/back.txt"), "new A\n");
  EXPECT_EQ(RunPartitionCommand("COPYSYS2HD \\DIAGS\\NONE.TXT UP\\none.txt", &exitCode), 0u);
  EXPECT_EQ(exitCode, 1u);  // the interpreter copied nothing

  package_.Write("drive/UP/DIAGS/B.TMP", "b");
  EXPECT_EQ(RunPartitionCommand("DEL \\DIAGS\\A.TXT \\DIAGS\\B.TMP", &exitCode), 0u);  // only the first
  EXPECT_FALSE(fs::exists(Up() / "DIAGS/A.TXT"));
  EXPECT_TRUE(fs::exists(Up() / "DIAGS/B.TMP"));
  EXPECT_EQ(RunPartitionCommand("DEL \\DIAGS\\*.TMP", &exitCode), 0u);
  EXPECT_FALSE(fs::exists(Up() / "DIAGS/B.TMP"));
  // Deleting a file that is not there counts as success, so the exit code stays 0.
  EXPECT_EQ(RunPartitionCommand("DEL \\DIAGS\\MISSING.TXT", &exitCode), 0u);
  EXPECT_EQ(exitCode, 0u);
}

TEST_F(EmulationTest, WrongCountsAndOtherVerbsFailAndAreShownOnlyWithAPendingError) {
  MakeUp();
  // A box appears only while a system error is pending, so one left over from earlier calls has to
  // be cleared first.
  platform::SetLastSystemError(0);
  unsigned exitCode = 7;
  EXPECT_EQ(RunPartitionCommand("DEL", &exitCode), 1u);
  EXPECT_EQ(exitCode, 1u);
  EXPECT_EQ(RunPartitionCommand("DIR"), 1u);
  EXPECT_TRUE(Boxes().empty());
  platform::SetLastSystemError(ENOENT);
  EXPECT_EQ(RunPartitionCommand("MD \\A \\B", &exitCode), 1u);
  EXPECT_EQ(exitCode, 1u);
  // The second box names error 2 as well, so showing the first one must not clear the pending
  // error.
  EXPECT_EQ(RunPartitionCommand("DIR", &exitCode), 1u);
  std::vector<std::string> expected = {
      "BOX [Error] Emulating MD: Incorrect number of parameters failed with error 2: No such file or directory",
      "BOX [Error] Emulating MD: Unsupported SYSVOLSH Command failed with error 2: No such file or directory",
  };
  EXPECT_EQ(vxmp_test::BoxLines(backend_), expected);
}

}  // namespace
