// HELP and ? as the built shell prints them, the /HELP and /HELPALL switches, and the
// extended help table itself.
#include <strings.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/help_text.h"
#include "support/disk_image.h"
#include "support/shell_runner.h"

namespace {

// Matched as an exact prefix, and its length is used to cut the header off before rows are looked
// at, so the leading newline counts. The ruler's first two dash runs, 12 and 30 wide, agree with
// the widths in RowLine.
const std::string kHeader =
    "\nCommand      Usage                          Description\n"
    "------------ ------------------------------ ----------------------------\n";

// Expected only after the full listing and after -A. Help for a single command ends with a blank
// line instead.
const std::string kFooter =
    "----------\n"
    " NOTES: \n"
    "  -VERBOSE at the end of any line enables Verbose Mode, for that\n"
    "       line only.\n"
    "  SYS: - The current FAT16 drive being processed.\n"
    "     NOTE: SYS: Filename/Paths MUST use \\ separators.\n"
    "  Local File-System Filename/Paths should use what the Local\n"
    "     File-System expects, / or \\\n"
    "  %var% type references can be used to substitute environment\n"
    "     variables into commands. These variables can be local or\n"
    "     global. %$?% or %errorlevel% is the return code of the\n"
    "     previous command.\n"
    "  Error Conditions are indicated by return codes 700 and above.\n";

// The 50 listing rows in display order, which is not strictly alphabetical: QUIT and ? close the
// list. FullListing compares by position, and the -A test asks for each name in turn, so a new row
// must go in at its displayed place.
const std::vector<std::string> kRowNames = {
    "APPENDFILE", "ATTRIB", "CALL",     "CAT",     "CD",      "COPY",     "COPYHD2SYS", "COPYSYS2HD", "COPYHD2HD",
    "COPYSYS2SYS", "DEL",   "DELAY",    "DELETE",  "DIR",     "DUMP",     "DUMPC",      "ECHO",       "ECHO.",
    "ERROR",      "ERRORLEVEL", "EXIT", "EXITALL", "FREE",    "GOTO",     "HELP",       "IF",         "IFEXIST",
    "IFEXISTS",   "LOG",    "LOGALL",   "MBR",     "MD",      "MKDIR",    "MORE",       "PAUSE",      "RD",
    "REN",        "RENAME", "RMDIR",    "SET",     "SHOWBOOT", "SHOWERRORS", "SLEEP",   "TOUCH",      "TYPE",
    "VERBOSE",    "VER",    "VERSION",  "QUIT",    "?"};

// The table's order differs from the rows' (CD comes before CALL here) and QUIT stands in it
// twice, at index 32 and index 45. DELAY, FREE, GOTO, SHOWERRORS and ? have rows but no entry.
const std::vector<std::string> kExtendedNames = {
    "APPENDFILE", "ATTRIB",  "CD",       "CALL",  "CAT",    "COPY",     "COPYHD2SYS", "COPYSYS2HD", "COPYHD2HD",
    "COPYSYS2SYS", "DEL",    "DELETE",   "DIR",   "DUMP",   "DUMPC",    "ECHO",       "ECHO.",      "ERROR",
    "ERRORLEVEL", "EXIT",    "EXITALL",  "HELP",  "IF",     "IFEXIST",  "IFEXISTS",   "LOG",        "LOGALL",
    "MBR",        "MD",      "MKDIR",    "MORE",  "PAUSE",  "QUIT",     "RD",         "REN",        "RENAME",
    "RMDIR",      "SET",     "SHOWBOOT", "SLEEP", "TOUCH",  "TYPE",     "VERBOSE",    "VER",        "VERSION",
    "QUIT"};

// The widths are minimums: a usage longer than 30 characters pushes the description right and is
// not cut. "APPENDFILE [SYS:]target source" fills its 30 exactly. The whole line, newline
// included, has to fit the 160-byte buffer.
std::string RowLine(const char* name, const char* usage, const char* description) {
  char line[160];
  std::snprintf(line, sizeof line, "%-12s %-30s %s\n", name, usage, description);
  return line;
}

// A final newline adds no extra element, but a blank line does: "a\n\n" gives "a" and "". The help
// tests rely on that to see the closing blank line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class HelpTest : public ::testing::Test {
 protected:
  HelpTest() { runner_.SetImage(fixture::DiskImage::WithVolume(fixture::Fat16Volume{})); }

  // The arguments are the whole command line, switches included. A wrong exit code is reported but
  // does not stop the test, so the text is still compared.
  std::string Help(std::vector<std::string> args, int expected_exit = 0) {
    fixture::RunResult run = runner_.Run(args);
    EXPECT_EQ(run.exitCode, expected_exit) << ::testing::PrintToString(args);
    return run.out;
  }

  fixture::ShellRunner runner_;
};

TEST_F(HelpTest, HelpOfHelpPrintsItsFixedText) {
  EXPECT_EQ(Help({"/UP", "HELP", "help"}),
            kHeader + RowLine("HELP", "HELP [command] [-A]", "This Help text [command] [-All]") +
                "    Shows the mini help on all supported commands. To get help on\n"
                "    a specific command, include the command as a parameter to HELP.\n"
                "       EX: HELP COPYHD2SYS\n"
                "    NOTE: Not all commands have additional help text.\n"
                "    -A will show all help, including extended help\n"
                "\n");
}

TEST_F(HelpTest, HelpOfShowbootAndVerPrintTheirFixedTexts) {
  EXPECT_EQ(Help({"/UP", "HELP", "SHOWBOOT"}),
            kHeader + RowLine("SHOWBOOT", "SHOWBOOT", "Display SYS: boot partiton") +
                "    Displays a breakdown of the Partition Boot Sector for the\n"
                "    mounted partition. Useful for debugging.\n\n");
  // The name is matched in any case, but the row shows the table's spelling: "version" must print
  // VERSION. These two texts are also the ones without the four-space indent.
  for (const char* name : {"VER", "version"}) {
    std::string upper = strcasecmp(name, "VER") == 0 ? "VER" : "VERSION";
    EXPECT_EQ(Help({"/UP", "HELP", name}), kHeader + RowLine(upper.c_str(), upper.c_str(), "Show Program version") +
                                               "Displays Program version information\n\n");
  }
}

TEST_F(HelpTest, HelpOfTypeShowsItsLineAndTextWithoutTheFooter) {
  std::string out = Help({"/UP", "HELP", "type"});
  std::string row = RowLine("TYPE", "TYPE file [-B]", "Display text [binary] file");
  // Fatal on purpose: the cut below skips the combined length of header and row, which means
  // something only if the output really starts with them.
  ASSERT_EQ(out.rfind(kHeader + row, 0), 0u) << out;
  std::vector<std::string> text = Lines(out.substr(kHeader.size() + row.size()));
  // At least one line of text plus the closing blank, which also makes text.back() valid.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.back(), "");  // the blank line that ends a command's help
  for (size_t i = 0; i + 1 < text.size(); ++i) EXPECT_EQ(text[i].rfind("    ", 0), 0u) << text[i];
  EXPECT_EQ(out.find(" NOTES: "), std::string::npos);
  EXPECT_NE(out.find("-B"), std::string::npos);
}

TEST_F(HelpTest, CommandsWithoutExtendedTextGetOnlyTheBlankLine) {
  // With no table entry the output is header, row and one newline, and the exit code is still 0.
  EXPECT_EQ(Help({"/UP", "HELP", "DELAY"}), kHeader + RowLine("DELAY", "DELAY #_seconds", "Delays for # of seconds") + "\n");
  EXPECT_EQ(Help({"/UP", "?", "?"}), kHeader + RowLine("?", "HELP [command]", "This Help text [command help]") + "\n");
  // Unlike the two names above, ECHO. has an entry, so the expected text is taken from the table.
  // The trailing dot is part of the name and must not select ECHO.
  EXPECT_EQ(Help({"/UP", "HELP", "ECHO."}),
            kHeader + RowLine("ECHO.", "ECHO. [text]", "ECHO, printing leading spaces") +
                FindExtendedHelp("ECHO.") + "\n");
}

TEST_F(HelpTest, FullListingHasTheHeaderFiftyRowsAndTheFooter) {
  std::string out = Help({"/UP", "HELP"});
  ASSERT_EQ(out.rfind(kHeader, 0), 0u);
  // Without this check the unsigned subtractions below could wrap round on short output.
  ASSERT_GE(out.size(), kHeader.size() + kFooter.size());
  EXPECT_EQ(out.substr(out.size() - kFooter.size()), kFooter);
  std::vector<std::string> rows = Lines(out.substr(kHeader.size(), out.size() - kHeader.size() - kFooter.size()));
  ASSERT_EQ(rows.size(), 50u);
  // Thirteen characters are the 12-wide name column and its separating space. Padding the expected
  // name to that length makes DEL differ from DELETE, which a plain prefix test would not.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].substr(0, 13), (kRowNames[i] + "             ").substr(0, 13));
  EXPECT_EQ(rows.front() + "\n",
            RowLine("APPENDFILE", "APPENDFILE [SYS:]target source", "Appends a file to a FAT16 file"));
}

TEST_F(HelpTest, UnknownCommandQuestionMarkAndTheSwitchGiveTheFullListing) {
  // An unknown name is no error: HELP falls back to the listing and exits with 0, as Help expects
  // by default.
  std::string full = Help({"/UP", "HELP"});
  EXPECT_EQ(Help({"/UP", "HELP", "XYZ"}), full);
  EXPECT_EQ(Help({"/UP", "HELP", "XYZ", "-A"}), full);  // the second parameter is never looked at
  EXPECT_EQ(Help({"/UP", "?"}), full);
  EXPECT_EQ(Help({"/HELP"}), full);
}

TEST_F(HelpTest, DashAListsEveryRowWithItsExtendedText) {
  // The expected text is assembled from 50 single-command runs with their headers removed, so -A
  // must give one header, then each command's row, text and blank line, then one footer. A wording
  // change needs no edit here.
  std::string expected = kHeader;
  for (const std::string& name : kRowNames) {
    std::string one = Help({"/UP", "HELP", name});
    ASSERT_EQ(one.rfind(kHeader, 0), 0u) << name;
    expected += one.substr(kHeader.size());
  }
  expected += kFooter;
  std::string all = Help({"/UP", "HELP", "-A"});
  EXPECT_EQ(all, expected);
  EXPECT_EQ(Help({"/UP", "help", "-all"}), all);
  EXPECT_EQ(Help({"/UP", "?", "-a"}), all);
  EXPECT_EQ(Help({"/HELPALL"}), all);
}

TEST_F(HelpTest, HelpSetsTheErrorLevelToZero) {
  // ERRORLEVEL 5 first makes the code non-zero, so a final 0 can only come from HELP resetting it.
  fixture::RunResult run = runner_.Run({"/UP"}, "ERRORLEVEL 5\nHELP TYPE\n");
  EXPECT_EQ(run.exitCode, 0);
}

TEST(ExtendedHelpTableTest, HoldsTheFortySixEntriesInTheirOrder) {
  // Sizes are compared first because the loop indexes both lists with one counter.
  ASSERT_EQ(ExtendedHelpTable.size(), kExtendedNames.size());
  for (size_t i = 0; i < kExtendedNames.size(); ++i) EXPECT_STREQ(ExtendedHelpTable[i].name, kExtendedNames[i].c_str());
}

TEST(ExtendedHelpTableTest, FirstEntryOfANameWinsAndLookupIgnoresCase) {
  // Index 32 is the first QUIT, so the lookup must not return the one at 45; index 41 is TYPE.
  // Both numbers shift when an entry is inserted before them.
  EXPECT_EQ(FindExtendedHelp("quit"), ExtendedHelpTable[32].text);
  EXPECT_EQ(FindExtendedHelp("Type"), ExtendedHelpTable[41].text);
  for (const char* none : {"DELAY", "FREE", "GOTO", "SHOWERRORS", "?", "XYZ"}) EXPECT_EQ(FindExtendedHelp(none), nullptr) << none;
}

TEST(ExtendedHelpTableTest, TextsAreIndentedLinesThatNameTheProgramInUpperCase) {
  for (const ExtendedHelpEntry& entry : ExtendedHelpTable) {
    std::string text = entry.text;
    ASSERT_FALSE(text.empty()) << entry.name;
    EXPECT_EQ(text.back(), '\n') << entry.name;
    // VER and VERSION are exempt from the indent rule and are held to one exact line instead.
    bool version = strcasecmp(entry.name, "VER") == 0 || strcasecmp(entry.name, "VERSION") == 0;
    for (const std::string& line : Lines(text)) {
      if (version) {
        EXPECT_EQ(line, "Displays Program version information");
      } else {
        EXPECT_EQ(line.rfind("    ", 0), 0u) << entry.name << ": " << line;
      }
      // At most 79 characters, so that a line does not wrap on an 80-column screen.
      EXPECT_LE(line.size(), 79u) << entry.name << ": " << line;
      // Both spellings are searched for, as the comparison is case-sensitive; the all-capitals
      // form passes.
      EXPECT_EQ(line.find("sysvolsh"), std::string::npos) << entry.name;
      EXPECT_EQ(line.find("Sysvolsh"), std::string::npos) << entry.name;
    }
  }
}

// The IF row's usage only points here, so the text has to teach the whole construct.
TEST(ExtendedHelpTableTest, IfTextExplainsEveryConditionAndOperator) {
  // Each word is checked without stopping, so one run names everything the text lacks.
  std::string text = FindExtendedHelp("IF");
  for (const char* word : {"NOT", "EXIST", "ERRORLEVEL", "-eq", "-ne", "-lt", "-le", "-gt", "-ge", "==", "!=", "EX: IF"})
    EXPECT_NE(text.find(word), std::string::npos) << word;
}

}  // namespace
