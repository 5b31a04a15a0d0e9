// Typing at the real prompt of the built shell on a pseudo-terminal: the editing keys,
// the history, cancel and clear, the line limit, and the end of the session.
#include <termios.h>

#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "support/disk_image.h"
#include "support/pty_session.h"

namespace {

using namespace fixture::keys;

// The trailing blank belongs to the prompt; whatever follows it on the row is the typed line.
const std::string kPrompt = "SYS:[UP,2,DE]:\\> ";
const std::string kBanner =
    "VERSION:   sysvolsh, Version: A04, 10/04/2006\n"
    "OS:        Windows 2000/XP/Vista/PE/X64\n"
    "Mode:      Diags\n"
    "Target:    32-bit WIN32 Build\n";

std::string Invalid(const std::string& word) { return "Invalid Command [" + word + "] Encountered. [HELP/?]\n"; }

struct Typed {
  std::string line;    // the prompt row as the screen shows it after Enter, without the prompt
  std::string output;  // the rows between it and the next prompt, each with "\n"
};

// Fixture that runs the built shell on a pseudo-terminal, with a FAT16 image and a session of its
// own for each test, so history and error level never carry over. SetUp waits for the first
// prompt, and Enter then relies on the cursor standing on a prompt row whenever it is called.
class PromptTest : public ::testing::Test {
 protected:
  PromptTest() : session_(fixture::DiskImage::WithVolume(fixture::Fat16Volume{})) {}

  void SetUp() override {
    session_.Start();
    // A fatal failure here keeps the test body from typing into a shell that never came up.
    ASSERT_TRUE(session_.WaitFor(kPrompt)) << session_.screen().Text();
  }

  void TearDown() override {
    if (::testing::Test::HasFailure()) std::cerr << "Screen:\n" << session_.screen().Text();
  }

  // Types the keys and Enter, waits for the next prompt and reads back the entered row
  // and what the command printed.
  Typed Enter(const std::string& keys) {
    // Noted before the keys go out, because Enter moves the cursor off the row that has to be read
    // back.
    size_t row = session_.screen().CursorRow();
    session_.Send(keys + kEnter);
    Typed typed;
    if (!session_.WaitFor(kPrompt)) {
      ADD_FAILURE() << "no prompt after " << ::testing::PrintToString(keys);
      // The empty result makes the caller's own comparisons fail as well, instead of reading rows
      // that are not there yet.
      return typed;
    }
    const fixture::Screen& screen = session_.screen();
    std::string shown = screen.Row(row);
    EXPECT_EQ(shown.compare(0, kPrompt.size(), kPrompt), 0) << shown;
    typed.line = shown.size() > kPrompt.size() ? shown.substr(kPrompt.size()) : "";
    // Everything between the entered row and the row of the new prompt is the command's output.
    // This holds only while the typed line fits on one row.
    for (size_t r = row + 1; r < screen.CursorRow(); ++r) typed.output += screen.Row(r) + "\n";
    return typed;
  }

  fixture::PtySession session_;
};

// One editing scenario. The screen line and the output are checked separately, since the display
// could be right while the buffer that runs is not, or the other way round.
struct EditCase {
  const char* name;
  std::string keys;    // everything before Enter
  std::string line;    // the line as it stands on the screen
  std::string output;  // what running it printed
};

// Found by GoogleTest through the argument's type; a failure then shows the name instead of raw
// control bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditKeysTest : public PromptTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditKeysTest, ShowsAndRunsTheEditedLine) {
  const EditCase& c = GetParam();
  Typed typed = Enter(c.keys);
  EXPECT_EQ(typed.line, c.line);
  EXPECT_EQ(typed.output, c.output);
}

// Example: VRE, Left twice, Delete takes out the R and leaves VE, then End and R give VER, whose
// banner proves that it ran. In the Ctrl-S case the cursor goes two left and one right, so B lands
// between A and C. That literal is split before B because B is a hex digit and would otherwise
// join the escape \x04.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditKeysTest,
    ::testing::Values(
        EditCase{"HomeThenEnterRunsTheWholeLine", std::string("VER") + kHome, "VER", kBanner},
        EditCase{"LeftTwiceDeleteEndRepairsTheWord",
                 std::string("VRE") + kLeft + kLeft + kDelete + kEnd + "R", "VER", kBanner},
        EditCase{"DeleteAtTheEndDoesNothing", std::string("ABC") + kDelete, "ABC", Invalid("ABC")},
        EditCase{"TypingAfterHomeInsertsAtTheStart", std::string("DIR") + kHome + "X", "XDIR", Invalid("XDIR")},
        EditCase{"CursorStaysBehindTheInsertedCharacter", std::string("DIR") + kHome + "XY", "XYDIR",
                 Invalid("XYDIR")},
        EditCase{"BlankFirstIsIgnoredLaterBlanksStay", " ECHO.  A", "ECHO.  A", "  A\n"},
        EditCase{"BackspaceInsideTheLine", std::string("ECHO ABXC") + kLeft + kBackspace, "ECHO ABC", "ABC\n"},
        EditCase{"BackspaceAtTheEnd", std::string("ECHO ABX") + kBackspace, "ECHO AB", "AB\n"},
        EditCase{"BackspaceByteEightActsAsBackspace", "ECHO ABX\bC", "ECHO ABC", "ABC\n"},
        EditCase{"BackspaceAtTheStartDoesNothing", std::string("ECHO A") + kHome + kBackspace, "ECHO A", "A\n"},
        EditCase{"RightStepsOverOneCharacter", std::string("ECHO AC") + kLeft + kLeft + kRight + "B",
                 "ECHO ABC", "ABC\n"},
        EditCase{"RightAtTheEndDoesNothing", std::string("ECHO A") + kRight + "B", "ECHO AB", "AB\n"},
        EditCase{"DeleteInsideTheLine", std::string("ECHO AXB") + kLeft + kLeft + kDelete, "ECHO AB", "AB\n"},
        EditCase{"LeftAtTheStartDoesNothing", std::string("CHO A") + kHome + kLeft + "E", "ECHO A", "A\n"},
        EditCase{"HomeAsTildeSequence", "DIR\x1b[1~X", "XDIR", Invalid("XDIR")},
        EditCase{"HomeInApplicationMode", "DIR\x1bOHX", "XDIR", Invalid("XDIR")},
        EditCase{"CtrlAActsAsHome", "DIR\x01X", "XDIR", Invalid("XDIR")},
        EditCase{"EndAsTildeSequence", std::string("ECHO A") + kHome + "\x1b[4~B", "ECHO AB", "AB\n"},
        EditCase{"EndInApplicationMode", std::string("ECHO A") + kHome + "\x1bOFB", "ECHO AB", "AB\n"},
        EditCase{"CtrlSAndCtrlDActAsLeftAndRight", "ECHO AC\x13\x13\x04" "B", "ECHO ABC", "ABC\n"},
        EditCase{"UnhandledKeysChangeNothing", "ECHO A\t\x1b[2~\x1bOPB", "ECHO AB", "AB\n"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// The edited line reaches the command table: DIR is found (whatever it prints), a
// garbled word would not be.
TEST_F(PromptTest, DirHomeEnterAndRepairedDriBothRunDir) {
  // DRI with Left twice puts the cursor on the R; Delete leaves DI, and End plus R makes DIR.
  for (const std::string& keys : {std::string("DIR") + kHome, std::string("DRI") + kLeft + kLeft + kDelete + kEnd + "R"}) {
    Typed typed = Enter(keys);
    EXPECT_EQ(typed.line, "DIR");
    EXPECT_EQ(typed.output.find("Invalid Command"), std::string::npos) << typed.output;
  }
}

TEST_F(PromptTest, EnterRunsTheLineWhereverTheCursorStands) {
  // The cursor ends up between MID and DLE. A shell that ran only the text before it would print
  // MID.
  Typed typed = Enter(std::string("ECHO MIDDLE") + kLeft + kLeft + kLeft);
  EXPECT_EQ(typed.line, "ECHO MIDDLE");
  EXPECT_EQ(typed.output, "MIDDLE\n");
}

TEST_F(PromptTest, EscClearsTheLine) {
  // The ESC byte also begins the sequences of the cursor keys, so nothing more is sent until the
  // clearing has been seen.
  session_.Send("ECHO XYZ\x1b");
  // Clearing writes blanks over the line and steps back again. Fifty of them are written even for
  // these eight characters.
  ASSERT_TRUE(session_.WaitFor(std::string(50, ' ') + std::string(50, '\b')));
  Typed typed = Enter("ECHO Q");
  EXPECT_EQ(typed.line, "ECHO Q");
  EXPECT_EQ(typed.output, "Q\n");
}

TEST_F(PromptTest, EscClearsALineLongerThanFiftyCharacters) {
  // 75 characters, so wiping a fixed fifty would leave 25 on the screen.
  std::string keys = "ECHO " + std::string(70, 'x');
  session_.Send(keys + "\x1b");
  // Past fifty, the wipe follows the length of the line.
  ASSERT_TRUE(session_.WaitFor(std::string(keys.size(), ' ') + std::string(keys.size(), '\b')));
  Typed typed = Enter("VER");
  EXPECT_EQ(typed.line, "VER");
  EXPECT_EQ(typed.output, kBanner);
}

TEST_F(PromptTest, CtrlCCancelsTheLineAndKeepsItOutOfTheHistory) {
  // Puts one line into the history, so that Up has something to find after the cancelled one.
  EXPECT_EQ(Enter("ECHO ONE").output, "ONE\n");
  size_t row = session_.screen().CursorRow();
  session_.Send(std::string("ECHO XYZ") + kCtrlC);
  ASSERT_TRUE(session_.WaitFor(kPrompt));
  EXPECT_EQ(session_.screen().Row(row), kPrompt + "ECHO XYZ");
  EXPECT_EQ(session_.screen().CursorRow(), row + 1);  // a line end and a fresh prompt, nothing ran
  // Up must skip the cancelled line and bring back the one that ran before it.
  Typed typed = Enter(kUp);
  EXPECT_EQ(typed.line, "ECHO ONE");
  EXPECT_EQ(typed.output, "ONE\n");
}

TEST_F(PromptTest, UpOnAnEmptyHistoryDoesNothing) {
  // Up must neither put text on the line nor swallow the next key, or VER would not arrive whole.
  Typed typed = Enter(std::string(kUp) + "VER");
  EXPECT_EQ(typed.line, "VER");
  EXPECT_EQ(typed.output, kBanner);
}

TEST_F(PromptTest, HistoryKeepsTheLastTwentyLines) {
  // Of the 25 lines the last twenty remain, ECHO 6 to ECHO 25.
  for (int i = 1; i <= 25; ++i) ASSERT_EQ(Enter("ECHO " + std::to_string(i)).output, std::to_string(i) + "\n");
  std::string ups;
  for (int i = 0; i < 21; ++i) ups += kUp;  // one more than the history holds
  // The twentieth Up reaches ECHO 6 and the one after it stays there instead of wrapping round to
  // the newest.
  Typed typed = Enter(ups);
  EXPECT_EQ(typed.line, "ECHO 6");
  EXPECT_EQ(typed.output, "6\n");
}

TEST_F(PromptTest, UpAndDownBrowseAndDownPastTheNewestShowsAnEmptyLine) {
  Enter("ECHO A");
  Enter("ECHO B");
  // Up shows B, the second Up shows A, and Down returns to B.
  EXPECT_EQ(Enter(std::string(kUp) + kUp + kDown).line, "ECHO B");
  // Newest entry, then Down to the empty new line, then Down once more: still empty.
  Typed typed = Enter(std::string(kUp) + kDown + kDown + "VER");
  EXPECT_EQ(typed.line, "VER");
  EXPECT_EQ(typed.output, kBanner);
}

TEST_F(PromptTest, RecalledLineCanBeEdited) {
  Enter("ECHO ABC");
  // A recalled line has the cursor at its end, so Backspace takes the C and D replaces it.
  Typed typed = Enter(std::string(kUp) + kBackspace + "D");
  EXPECT_EQ(typed.line, "ECHO ABD");
  EXPECT_EQ(typed.output, "ABD\n");
}

TEST_F(PromptTest, CommentAndLabelLinesAreStoredButRunNothing) {
  for (const char* line : {"REM x", ":LABEL", "; note"}) {
    Typed typed = Enter(line);
    EXPECT_EQ(typed.line, line);
    EXPECT_EQ(typed.output, "");
    // Enter also runs the recalled line again, which must print nothing this time either.
    typed = Enter(kUp);  // the stored line comes back first
    EXPECT_EQ(typed.line, line);
    EXPECT_EQ(typed.output, "");
  }
}

TEST_F(PromptTest, TheTwoHundredFiftyFifthCharacterBeeps) {
  // ECHO and its blank are 5 characters, plus 249.
  std::string line = "ECHO " + std::string(249, 'x');  // 254 characters
  int beeps = session_.screen().Beeps();
  // The y would be the 255th character and is refused with a beep. Backspace therefore removes the
  // last x and leaves 248; had the y been taken, 249 would remain.
  Typed typed = Enter(line + "y" + kBackspace);
  // The screen counts beeps from the start of the session, so only the difference is meaningful.
  EXPECT_EQ(session_.screen().Beeps(), beeps + 1);
  EXPECT_EQ(typed.line, "ECHO " + std::string(248, 'x'));
  EXPECT_EQ(typed.output, std::string(248, 'x') + "\n");
}

TEST_F(PromptTest, UnhandledKeysBeep) {
  int beeps = session_.screen().Beeps();
  Enter("ECHO A\t\x1b[2~\x1bOPB");
  // One beep per key, not per byte: Tab, Insert and F1, although the last two arrive as sequences
  // of several bytes.
  EXPECT_EQ(session_.screen().Beeps(), beeps + 3);
}

TEST_F(PromptTest, ExitEndsTheSessionWithTheErrorLevelAndRestoresTheTerminal) {
  EXPECT_EQ(session_.LocalModes() & (ECHO | ICANON), 0);  // raw while the prompt runs
  // Sets the level that EXIT, given no parameter, passes on as the exit status.
  Enter("ERRORLEVEL 9");
  // Sent directly, because Enter would wait for a prompt that does not come after EXIT.
  session_.Send("EXIT\r");
  EXPECT_EQ(session_.WaitExit(), 9);
  EXPECT_NE(session_.raw().find("[sysvolsh] Program Exit!"), std::string::npos);
  // Read only after the process has ended, so the modes are those it left behind for the next
  // program on the terminal.
  long modes = session_.LocalModes();
  // With ISIG back on, Ctrl-C raises a signal again instead of arriving as a byte.
  EXPECT_EQ(modes & (ECHO | ICANON | ISIG), ECHO | ICANON | ISIG);
}

}  // namespace
