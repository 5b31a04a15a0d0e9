// CALL, EXIT, QUIT and EXITALL in batch files, the echo of batch lines, the line limit and
// AUTOLOAD.F16, run through the built shell.
#include <filesystem>
#include <string>
#include <vector>

#include "shell/batch.h"
#include "sysvolsh/shell/batch_fixture.h"

namespace fixture {
namespace {

using CallTest = BatchTest;

// The tests write small batch files into the work folder, start the shell with a command line or
// with lines for its prompt, and judge the run by exit code and output. ERRORLEVEL with a distinct
// number marks how far a run came, since the last level set becomes the exit code, and the echoed
// lines show which commands were reached. Tables of cases drive the tests for name forms, ways to
// end a file and line lengths, with SCOPED_TRACE naming the failing row.
struct CallNameCase {
  const char* call_word;
  const char* file;  // relative to the work folder
  const char* shown;  // name in the "Processing Commands From" line
};

// Each file sets level 42, so that exit code proves the intended file was found and run, not just
// named in a message.
TEST_F(CallTest, NameFormsPickTheFileToRun) {
  const CallNameCase cases[] = {
      {"TEST", "TEST.F16", "TEST.F16"},
      {"test", "TEST.F16", "test.F16"},              // local names ignore case
      {"LONGNAME12", "LONGNAME.F16", "LONGNAME.F16"},  // no dot: 8 characters and .F16
      {"A.BAT", "A.BAT", "A.BAT"},                   // a dot: used as given
      {"..\\X", "../X", "..\\X"},                    // a dot in the folder part counts too
      {"SUB\\B", "SUB/B.F16", "SUB\\B.F16"},
  };
  for (const CallNameCase& c : cases) {
    SCOPED_TRACE(c.call_word);
    // The folder must be there before SUB/B.F16 is written into it.
    std::filesystem::create_directories(runner_.workDir() + "/SUB");
    runner_.WriteWorkFile(c.file, "ERRORLEVEL 42\n");
    RunResult run = Shell({"CALL", c.call_word});
    EXPECT_EQ(run.exitCode, 42) << run.out;
    // The name is shown as typed, with its case and backslashes, and with .F16 if that was added:
    // "test" gives "test.F16" although the file is TEST.F16.
    EXPECT_TRUE(Contains(run.out, std::string("[sysvolsh] Processing Commands From: ") + c.shown + "\n"));
    EXPECT_TRUE(Contains(run.out, std::string("[sysvolsh] Batch File Complete: ") + c.shown + "\n"));
    // Removed so that no later case can pass by running the file of an earlier one.
    std::filesystem::remove(runner_.workDir() + "/" + c.file);
  }
}

// LONGNAMX differs from the existing file in its eighth character, so a name cut too short would
// run LONGNAME.F16 and return 42.
TEST_F(CallTest, MissingFileIsReportedWithLevelOne) {
  WriteBatch("LONGNAME.F16", {"ERRORLEVEL 42"});
  RunResult run = Shell({"CALL", "LONGNAMX"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.out, "[sysvolsh] File Not Found: LONGNAMX.F16\n"));
}

// The unended last line sets 5; if it were dropped, the level would stay 4. The exact echo of SET
// shows that the CR is not taken into the value.
TEST_F(CallTest, LineEndsMayBeCrLfAndTheLastMayBeMissing) {
  runner_.WriteWorkFile("T.F16", "ERRORLEVEL 4\r\n\r\nSET X=1\r\nERRORLEVEL 5");
  RunResult run = Shell({"CALL", "T"});
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_TRUE(Contains(run.out, "> SET X=1\n"));
}

// Level 4 comes from the "@" line, which shows that it ran although it was not echoed.
TEST_F(CallTest, LinesAreEchoedWithThePromptUnlessQuiet) {
  WriteBatch("T.F16", {"  ERRORLEVEL 3  ", "REM a remark", ":LABEL", "; a comment", "@ERRORLEVEL 4"});
  RunResult run = Shell({"CALL", "T"});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_TRUE(Contains(run.out, "SYS:[UP,2,DE]:\\> ERRORLEVEL 3\n"));  // trimmed
  EXPECT_TRUE(Lacks(run.out, "remark"));
  EXPECT_TRUE(Lacks(run.out, "LABEL"));
  EXPECT_TRUE(Lacks(run.out, "comment"));
  EXPECT_TRUE(Lacks(run.out, "> ERRORLEVEL 4"));
}

// ERRORLEVEL without a number prints the level and leaves it alone, which gives the called file a
// last message to repeat.
TEST_F(CallTest, LastMessageOfTheCalledFileIsPrintedAgainBehindCall) {
  WriteBatch("T.F16", {"ERRORLEVEL 2", "ERRORLEVEL"});
  RunResult run = Shell({"CALL", "T"});
  EXPECT_EQ(run.exitCode, 2);
  // One search string for all three lines checks their order as well, with nothing in between.
  EXPECT_TRUE(Contains(run.out, "[ERRORLEVEL] ERRORLEVEL: 2\n[sysvolsh] Batch File Complete: T.F16\n"
                                "[CALL] ERRORLEVEL: 2\n"));
}

// The "@" silences the CALL line, the messages about B and the rest of A, but not B's own lines.
// Exit code 3 shows that A's silent last line still ran.
TEST_F(CallTest, QuietCallLeavesEchoOffForTheRestOfTheCaller) {
  WriteBatches({{"A.F16", {"@CALL B", "ERRORLEVEL 3"}}, {"B.F16", {"ERRORLEVEL 2"}}});
  RunResult run = Shell({"CALL", "A"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_TRUE(Lacks(run.out, "CALL B"));
  EXPECT_TRUE(Lacks(run.out, "Processing Commands From: B.F16"));
  EXPECT_TRUE(Contains(run.out, "> ERRORLEVEL 2\n"));  // the called file's own lines echo
  EXPECT_TRUE(Lacks(run.out, "Batch File Complete: B.F16"));
  EXPECT_TRUE(Lacks(run.out, "> ERRORLEVEL 3"));
  EXPECT_TRUE(Contains(run.out, "[sysvolsh] Batch File Complete: A.F16\n"));  // echo is back at the end of A
}

// ECHO OFF itself is shown because echo is still on when its line is read; the line after it is
// the first silent one.
TEST_F(CallTest, EchoOffInACalledFileEndsWithIt) {
  WriteBatches({{"A.F16", {"CALL B", "ERRORLEVEL 3"}}, {"B.F16", {"ECHO OFF", "ERRORLEVEL 2"}}});
  RunResult run = Shell({"CALL", "A"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_TRUE(Contains(run.out, "> ECHO OFF\n"));
  EXPECT_TRUE(Lacks(run.out, "> ERRORLEVEL 2"));
  // Echo is back once B has ended, before CALL reports it complete.
  EXPECT_TRUE(Contains(run.out, "[sysvolsh] Batch File Complete: B.F16\n"));
  EXPECT_TRUE(Contains(run.out, "> ERRORLEVEL 3\n"));
}

struct EndCase {
  const char* name;
  std::vector<std::string> called;  // B.F16, called by A.F16
  // 33 means B's code 3 came back and A's second line turned it into 33.
  int exit_code;
  // True if A gets as far as its SET GONE_ON line, whose echo the test looks for.
  bool caller_goes_on;
};

// A turns a returned 3 into 33, which tells the two commands apart: after EXIT 3 in B the run ends
// with 33, after EXITALL 3 the line in A is not reached and 3 remains.
TEST_F(CallTest, ExitEndsOneFileAndExitAllEndsEverything) {
  const EndCase cases[] = {
      {"EXIT 3 returns 3 to the caller", {"EXIT 3", "ERRORLEVEL 9"}, 33, true},
      {"QUIT 3 takes its parameter too", {"QUIT 3", "ERRORLEVEL 9"}, 33, true},
      {"EXIT inside IF ends the file", {"IF 1 == 1 EXIT 3", "ERRORLEVEL 9"}, 33, true},
      {"EXITALL 3 ends every level", {"EXITALL 3", "ERRORLEVEL 9"}, 3, false},
      {"EXITALL -3 gives the absolute value", {"EXITALL -3", "ERRORLEVEL 9"}, 3, false},
      {"EXITALL keeps the level without a code", {"ERRORLEVEL 6", "EXITALL", "ERRORLEVEL 9"}, 6, false},
      {"EXITALL inside IF", {"IF 1 == 1 EXITALL 5", "ERRORLEVEL 9"}, 5, false},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBatches({{"A.F16", {"CALL B", "IF %ERRORLEVEL% == 3 ERRORLEVEL 33", "SET GONE_ON=yes"}}, {"B.F16", c.called}});
    RunResult run = Shell({"CALL", "A"});
    EXPECT_EQ(run.exitCode, c.exit_code) << run.out;
    EXPECT_EQ(run.out.find("SET GONE_ON=yes") != std::string::npos, c.caller_goes_on) << run.out;
    // Whatever ends B, its next line must not be reached, not even as an echo.
    EXPECT_TRUE(Lacks(run.out, "ERRORLEVEL 9"));
  }
}

// If the prompt read on after EXITALL, its second line would make the exit code 7.
TEST_F(CallTest, ExitAllInABatchEndsThePrompt) {
  WriteBatch("A.F16", {"EXITALL 3"});
  RunResult run = Shell({}, "CALL A\nERRORLEVEL 7\n");
  EXPECT_EQ(run.exitCode, 3) << run.out;
  EXPECT_TRUE(Lacks(run.out, "ERRORLEVEL 7"));
}

// EXIT 3 ends just A.F16; the prompt then sets 7, and its own EXIT leaves with that level.
TEST_F(CallTest, ExitInABatchDoesNotEndThePrompt) {
  WriteBatch("A.F16", {"EXIT 3"});
  RunResult run = Shell({}, "CALL A\nERRORLEVEL 7\nEXIT\n");
  EXPECT_EQ(run.exitCode, 7) << run.out;
}

// Each level adds one x after its call returns: C is x, B becomes xx and A xxx. A level that did
// not resume, or a variable lost on return, leads to EXIT 6.
TEST_F(CallTest, FilesNestBeyondTwoLevels) {
  WriteBatches({{"A.F16", {"CALL B", "SET A=%B%x"}},
                {"B.F16", {"CALL C", "SET B=%C%x"}},
                {"C.F16", {"SET C=x"}}});
  RunResult run = Shell({}, "CALL A\nIF %A% == xxx EXIT 5\nEXIT 6\n");
  EXPECT_EQ(run.exitCode, 5) << run.out;
}

// The first CALL comes from the command line and is not echoed. Each file that opens then echoes
// its own CALL line, so the echoes count the open levels, and the last of them is the call
// refused. One message means no level tried again on the way back.
TEST_F(CallTest, FileCallingItselfIsRefusedAtTheNestingLimit) {
  WriteBatch("SELF.F16", {"CALL SELF"});
  RunResult run = Shell({"CALL", "SELF"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Count(run.out, "[sysvolsh] Batch Files Nested Too Deeply: SELF.F16\n"), 1u);
  EXPECT_EQ(Count(run.out, "> CALL SELF\n"), static_cast<size_t>(kBatchNestingLimit));
}

struct LineLengthCase {
  const char* name;
  std::string line;
  bool runs;
};

// The 12 characters of the command are padded with blanks: 498 make 510, 499 make 511. A CR at the
// end does not count towards the limit.
TEST_F(CallTest, LinesOverTheLimitStopTheFileInsteadOfRunningInPieces) {
  const std::string level = "ERRORLEVEL 7";
  const LineLengthCase cases[] = {
      {"510 characters run", level + std::string(510 - level.size(), ' '), true},
      {"510 characters and CR run", level + std::string(510 - level.size(), ' ') + "\r", true},
      {"511 characters stop", level + std::string(511 - level.size(), ' '), false},
      {"511 characters and CR stop", level + std::string(511 - level.size(), ' ') + "\r", false},
      {"long remarks stop too", "REM " + std::string(600, 'x'), false},
  };
  for (const LineLengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A process exit code keeps 8 bits, so 764 would arrive as 252; A therefore compares the full
    // level inside the shell. The closing SET lists the variables.
    WriteBatches({{"A.F16", {"CALL LONG", "IF %ERRORLEVEL% == 764 SET SEEN=764", "SET"}},
                  {"LONG.F16", {"ERRORLEVEL 1", c.line, "SET AFTER=yes"}}});
    RunResult run = Shell({"CALL", "A"});
    if (c.runs) {
      EXPECT_TRUE(Lacks(run.out, "Longer Than"));
      EXPECT_TRUE(Contains(run.out, "> ERRORLEVEL 7\n"));
      EXPECT_TRUE(Contains(run.out, "AFTER=yes\n"));
    } else {
      EXPECT_TRUE(Lacks(run.out, "AFTER=yes"));
      EXPECT_TRUE(Contains(run.out, "[sysvolsh] Batch Line Longer Than 510 Characters: LONG.F16, Line 2\n"));
      EXPECT_TRUE(Contains(run.out, "SEEN=764\n"));  // the caller goes on
      // The first 510 characters would be a valid command by themselves, so this rules out that a
      // piece of the long line ran.
      EXPECT_TRUE(Lacks(run.out, "> ERRORLEVEL 7"));
    }
  }
}

// The file name is in lower case on purpose of the check: it must be found all the same. The
// command can print level 4 only if AUTO was set before %AUTO% was replaced.
TEST_F(CallTest, AutoloadRunsBeforeTheCommandLine) {
  WriteBatch("autoload.f16", {"SET AUTO=ran", "ERRORLEVEL 4"});
  RunResult run = Shell({"IF", "%AUTO%", "==", "ran", "ERRORLEVEL"});
  EXPECT_EQ(run.exitCode, 4) << run.out;
  EXPECT_TRUE(Contains(run.out, "> SET AUTO=ran\n"));
  EXPECT_TRUE(Contains(run.out, "[IF] ERRORLEVEL: 4\n"));
}

// Exit code 9 would mean that the variable was not yet set when the prompt read its first line.
TEST_F(CallTest, AutoloadRunsBeforeThePrompt) {
  WriteBatch("AUTOLOAD.F16", {"SET AUTO=ran"});
  RunResult run = Shell({}, "IF %AUTO% == ran EXIT 8\nEXIT 9\n");
  EXPECT_EQ(run.exitCode, 8) << run.out;
}

// EXITALL skips the rest of AUTOLOAD.F16, so the level is 3 and not 9, and the shell ends after
// one more command. At the prompt that is ERRORLEVEL 6; the 7 behind it is not run.
TEST_F(CallTest, ExitAllInAutoloadLetsTheCommandRunOnce) {
  WriteBatch("AUTOLOAD.F16", {"EXITALL 3", "ERRORLEVEL 9"});
  RunResult with_command = Shell({"ERRORLEVEL"});
  EXPECT_EQ(with_command.exitCode, 3);
  EXPECT_TRUE(Contains(with_command.out, "[ERRORLEVEL] ERRORLEVEL: 3\n"));
  RunResult at_prompt = Shell({}, "ERRORLEVEL 6\nERRORLEVEL 7\n");
  EXPECT_EQ(at_prompt.exitCode, 6) << at_prompt.out;
}

// /T77 makes the mount fail, and 700 arrives as 700 - 512 = 188. Searching for "AUTO" covers the
// variable, its echo and the file's name in a message.
TEST_F(CallTest, AutoloadDoesNotRunWhenTheMountFails) {
  WriteBatch("AUTOLOAD.F16", {"SET AUTO=ran"});
  std::vector<std::string> args = {"/T77", "ERRORLEVEL"};
  RunResult run = runner_.Run(args);
  EXPECT_EQ(run.exitCode, Seen(700));
  EXPECT_TRUE(Lacks(run.out, "AUTO"));
}

}  // namespace
}  // namespace fixture
