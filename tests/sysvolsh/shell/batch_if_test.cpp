// The IF construct: its conditions, NOT, nesting, the operation expanded a second time, the
// malformed forms, and operations too long to run whole.
#include <string>
#include <vector>

#include "support/tools.h"
#include "sysvolsh/shell/batch_fixture.h"

namespace fixture {
namespace {

using IfTest = BatchTest;

// The level is set before the condition is tested, so it serves both as the operand of ERRORLEVEL
// conditions and as the mark left behind when the operation does not run.
struct ConditionCase {
  int level_before;
  const char* condition;
  bool holds;
};

// Each condition guards "ERRORLEVEL 77": the level after it tells whether it held.
TEST_F(IfTest, ConditionsDecideWhetherTheOperationRuns) {
  // ERRORLEVEL n holds when the level is n or more, compared with sign: 764 and 700 reach 700, 0
  // does not, and -3 reaches -4. A chained IF needs both conditions to hold, and each IF may carry
  // its own NOT.
  const ConditionCase cases[] = {
      {5, "abc == ABC", true},          {5, "abc = ABC", true},
      {5, "abc == abd", false},         {5, "abc != ABD", true},
      {5, "abc != ABC", false},         {5, "\"a\" == \"A\"", true},  // quotes are part of the values
      {5, "\"a\" == a", false},         {5, "10 -gt 9", true},
      {5, "10 gt 9", true},             {5, "10 -GT 9", true},
      {5, "9 -gt 10", false},           {5, "3 -eq 3", true},
      {5, "3 -ne 3", false},            {5, "2 lt 3", true},
      {5, "3 -le 3", true},             {5, "4 -ge 5", false},
      {5, "-5 -lt 2", true},            {5, "abc -eq 0", true},  // no leading digits: 0
      {5, "12abc -eq 12", true},        {5, "10 == 010", false},  // texts, not numbers
      {5, "NOT abc == ABC", false},     {5, "not 1 -eq 2", true},
      {764, "ERRORLEVEL 700", true},    {0, "ERRORLEVEL 700", false},
      {700, "ERRORLEVEL 700", true},    {0, "NOT ERRORLEVEL 1", true},
      {1, "NOT ERRORLEVEL 1", false},   {5, "ERRORLEVEL x", true},
      {-3, "ERRORLEVEL -4", true},      {5, "1 -eq 1 IF 2 -eq 2", true},
      {5, "1 -eq 1 IF 2 -eq 3", false}, {5, "NOT 1 -eq 2 IF NOT 2 -eq 3", true},
  };
  for (const ConditionCase& c : cases) {
    SCOPED_TRACE(c.condition);
    WriteBatch("C.F16", {"ERRORLEVEL " + std::to_string(c.level_before), std::string("IF ") + c.condition + " ERRORLEVEL 77"});
    RunResult run = Shell({"CALL", "C"});
    // No case starts at level 77, so 77 proves that the operation ran. Otherwise the starting
    // level must come through unchanged: a false condition does not reset it to 0.
    EXPECT_EQ(run.exitCode, c.holds ? 77 : Seen(c.level_before)) << run.out;
  }
}

// These words go to the shell as command-line arguments, without a batch file, so the output holds
// no echoed batch lines and can be compared whole.
struct EchoCase {
  std::vector<std::string> words;
  const char* printed;  // null: nothing
};

TEST_F(IfTest, OperationsPrintWhatTheyPrint) {
  const EchoCase cases[] = {
      {{"IF", "abc", "==", "ABC", "ECHO", "same"}, "same\n"},
      {{"IF", "10", "-gt", "9", "ECHO", "yes"}, "yes\n"},
      {{"IF", "1", "-eq", "1", "IF", "2", "-eq", "2", "ECHO", "both"}, "both\n"},
      {{"IF", "1", "-eq", "1", "IF", "2", "-eq", "3", "ECHO", "both"}, nullptr},
      {{"IF", "NOT", "ERRORLEVEL", "1", "ECHO", "ok"}, "ok\n"},
  };
  for (const EchoCase& c : cases) {
    // The fifth word labels the case, so a new case needs at least five words; a shorter one would
    // index past the end of the vector.
    SCOPED_TRACE(c.words[4]);
    RunResult run = Shell(c.words);
    // A false condition is a normal outcome too: the chain ending in 2 -eq 3 prints nothing and
    // still exits with 0.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, c.printed ? c.printed : "");
  }
}

// The words are both the command to run and, joined by blanks, the text the error message must
// repeat.
struct MalformedCase {
  std::vector<std::string> words;
  const char* reason;
};

TEST_F(IfTest, MalformedConstructsAreRefusedWithTheirReason) {
  const char* kCompare = "Unrecognized Compare Token";
  const char* kCount = "Invalid Number Of Tokens";
  // The first four have enough words but an operator that is not matched exactly, such as "===" or
  // "--eq". The rest end before the condition is complete, with or without NOT and in either
  // letter case.
  const MalformedCase cases[] = {
      {{"IF", "10", ">", "9", "ECHO", "x"}, kCompare},
      {{"IF", "a", "===", "a", "ECHO", "x"}, kCompare},
      {{"IF", "1", "-eqq", "1", "ECHO", "x"}, kCompare},
      {{"IF", "1", "--eq", "1", "ECHO", "x"}, kCompare},
      {{"IF", "NOT", "a", "=="}, kCount},
      {{"IF", "a", "=="}, kCount},
      {{"IF", "a"}, kCount},
      {{"IF", "NOT"}, kCount},
      {{"IF", "EXIST"}, kCount},
      {{"IF", "NOT", "EXISTS"}, kCount},
      {{"IF", "ERRORLEVEL"}, kCount},
      {{"IF", "not", "errorlevel"}, kCount},
  };
  for (const MalformedCase& c : cases) {
    std::string line;
    // Puts one blank between words and none in front: IF, a, == becomes "IF a ==", as the message
    // shows it.
    for (const std::string& w : c.words) line += (line.empty() ? "" : " ") + w;
    SCOPED_TRACE(line);
    RunResult run = Shell(c.words);
    EXPECT_EQ(run.exitCode, Seen(748));
    EXPECT_EQ(run.out, std::string("[IF] Malformed Construct [") + c.reason + "]:\n   " + line + "\n");
  }
}

TEST_F(IfTest, BatchGoesOnAfterAMalformedConstruct) {
  // Inside the shell %ERRORLEVEL% is the full 748, not the value cut to a byte that the OS
  // reports. Reaching 3 shows that the second line ran and saw that level.
  WriteBatch("B.F16", {"IF 10 > 9 ECHO ran", "IF %ERRORLEVEL% == 748 ERRORLEVEL 3"});
  RunResult run = Shell({"CALL", "B"});
  EXPECT_EQ(run.exitCode, 3) << run.out;
  // The error message repeats the line, which itself ends in "ECHO ran", so the newline in front
  // is needed to match just the output of ECHO.
  EXPECT_TRUE(Lacks(run.out, "\nran\n"));
}

// The doubled percent signs keep the first SET from looking up B, which is not set yet at that
// point.
TEST_F(IfTest, OperationIsExpandedOnceMore) {
  // A holds the text %B%; the IF line turns %A% into %B%, its operation turns that into 42.
  WriteBatch("B.F16", {"SET A=%%B%%", "SET B=42", "IF 1 == 1 ERRORLEVEL %A%"});
  EXPECT_EQ(Shell({"CALL", "B"}).exitCode, 42);
}

TEST_F(IfTest, OperationMessageIsPrintedAgainBehindIf) {
  RunResult run = Shell({"IF", "1", "==", "1", "ERRORLEVEL"});
  // ERRORLEVEL without a number reports the level as its message; the command prints it first,
  // then IF prints the same text under its own name.
  EXPECT_EQ(run.out, "[ERRORLEVEL] ERRORLEVEL: 0\n[IF] ERRORLEVEL: 0\n");
}

// Both conditions hold, as 4 is below 9, yet there is nothing to run. The level stays 4, so an
// empty operation neither counts as malformed (748) nor clears the level.
TEST_F(IfTest, EmptyOperationRunsNothing) {
  WriteBatch("B.F16", {"ERRORLEVEL 4", "IF 1 == 1", "IF NOT ERRORLEVEL 9"});
  EXPECT_EQ(Shell({"CALL", "B"}).exitCode, 4);
}

TEST_F(IfTest, OperationIsRefusedRatherThanRunCut) {
  const std::string long_value(300, 'v');
  const std::string half(200, 'h');
  struct CutCase {
    const char* name;
    std::vector<std::string> lines;
    bool refused;
  };
  // In the third case the first expansion leaves just %Q%%Q%, which is short; the second turns it
  // into 400 characters. The length must therefore be checked after each expansion.
  const CutCase cases[] = {
      {"short operation runs", {"IF 1 == 1 SET V=ok"}, false},
      {"line beyond what the construct keeps", {"IF 1 == 1 SET V=" + long_value}, true},
      {"second expansion outgrows the operation",
       {"SET P=%%Q%%", "SET Q=" + half, "IF 1 == 1 SET V=%P%%P%"}, true},
      {"a false condition is no fault", {"IF 1 == 2 SET V=" + long_value, "SET V=ok"}, false},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = c.lines;
    // The closing SET lists the variables and so reveals whether V was set, even to a cut value.
    // The refused cases also rely on it leaving the level at 748.
    lines.push_back("SET");
    WriteBatch("B.F16", lines);
    RunResult run = Shell({"CALL", "B"});
    if (c.refused) {
      EXPECT_EQ(run.exitCode, Seen(748));
      EXPECT_TRUE(Contains(run.out, "[IF] Malformed Construct [Operation Too Long]:\n   IF 1 == 1 SET V="));
      // The newline in front separates a listed variable from the "SET V=" that the message
      // repeats.
      EXPECT_TRUE(Lacks(run.out, "\nV="));
    } else {
      EXPECT_TRUE(Contains(run.out, "\nV=ok\n"));
    }
  }
}

struct ExistCase {
  const char* pattern;
  bool exists;
};

// \DIAGS (with VORNDIAG.INI), README.TXT, A.TMP and B.TMP are on the partition.
const ExistCase kExistCases[] = {
    {"\\DIAGS", true},          {"SYS:\\DIAGS", true},      {"\\diags", true},
    {"DIAGS\\VORNDIAG.INI", true}, {"SYS:\\README.TXT", true}, {"*.TMP", true},
    {"\\DIAGS\\*.INI", true},   {"\\NOPE", false},          {"SYS:\\NOPE", false},
    {"*.BAK", false},            {"\\NOPE\\README.TXT", false}, {"\\DIAGS\\README.TXT", false},
};

TEST_F(IfTest, ExistIsTrueForFilesDirectoriesAndPatternMatches) {
  for (const ExistCase& c : kExistCases) {
    SCOPED_TRACE(c.pattern);
    // Exactly one of the two IF lines should fire. A result of 5 would mean neither did, and if
    // both did, the later 66 would win and expose a wrong match for an existing pattern.
    WriteBatch("C.F16", {"ERRORLEVEL 5", std::string("IF EXIST ") + c.pattern + " ERRORLEVEL 77",
                         std::string("IF NOT EXISTS ") + c.pattern + " ERRORLEVEL 66"});
    RunResult run = Shell({"CALL", "C"});
    EXPECT_EQ(run.exitCode, c.exists ? 77 : 66) << run.out;
  }
}

// The contract vxmp relies on: 0 or 1 as the exit code, and not a word printed.
TEST_F(IfTest, IfExistsGivesZeroOrOneAndPrintsNothing) {
  for (const char* word : {"IFEXISTS", "IFEXIST", "ifexists"}) {
    for (const ExistCase& c : kExistCases) {
      SCOPED_TRACE(std::string(word) + " " + c.pattern);
      RunResult run = Shell({word, c.pattern});
      // The exit code runs opposite to a truth value: 0 means found, 1 means not found.
      EXPECT_EQ(run.exitCode, c.exists ? 0 : 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST_F(IfTest, IfExistsClearsTheMessageAndSetsTheLevel) {
  // The level goes from 5 to 1 for the absent \NOPE, which lets the next line run IFEXIST on
  // \DIAGS and get 0, which in turn leads to 77. A wrong level at either step breaks the chain.
  WriteBatch("C.F16", {"ERRORLEVEL 5", "IFEXISTS \\NOPE", "IF %ERRORLEVEL% == 1 IFEXIST \\DIAGS",
                       "IF %ERRORLEVEL% == 0 ERRORLEVEL 77"});
  RunResult run = Shell({"CALL", "C"});
  EXPECT_EQ(run.exitCode, 77) << run.out;
  // The open bracket without a closing one covers both spellings, IFEXIST and IFEXISTS.
  EXPECT_TRUE(Lacks(run.out, "[IFEXIST"));
}

TEST_F(IfTest, IfNotExistCreatesAMissingDirectoryOnce) {
  WriteBatch("C.F16", {"IF NOT EXIST \\LOGS MD \\LOGS", "IF NOT EXIST \\LOGS MD \\LOGS",
                       "IF NOT EXIST \\DIAGS MD \\DIAGS"});
  RunResult run = Shell({"CALL", "C"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  // The "> " in front matches the operation echoed as a command of its own, not the IF line that
  // contains the same words. One match means that the second IF found the directory made by the
  // first.
  EXPECT_EQ(Count(run.out, "> MD \\LOGS\n"), 1u);
  EXPECT_TRUE(Lacks(run.out, "> MD \\DIAGS"));
  EXPECT_EQ(Mdir(runner_.imagePath(), kFirstSector, "\\LOGS").exitCode, 0);
  EXPECT_EQ(FsckPartition(runner_.imagePath(), kFirstSector, volume_.TotalSectors()).exitCode, 0);
}

TEST_F(IfTest, IfExistDeletesMatchingFiles) {
  // The second line turns any .TMP file left over into exit code 9, so 0 shows that the shell
  // itself sees the deletion; the listing below checks it from outside.
  WriteBatch("C.F16", {"IF EXIST *.TMP DEL *.TMP -Y", "IF EXIST *.TMP ERRORLEVEL 9"});
  RunResult run = Shell({"CALL", "C"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  ToolResult listing = Mdir(runner_.imagePath(), kFirstSector, "\\", {"-b"});
  EXPECT_TRUE(Lacks(listing.output, ".TMP"));
  EXPECT_TRUE(Contains(listing.output, "README.TXT"));
  EXPECT_EQ(FsckPartition(runner_.imagePath(), kFirstSector, volume_.TotalSectors()).exitCode, 0);
}

}  // namespace
}  // namespace fixture
