// The prompt fed from a pipe: keys are the input's bytes with the terminal's mappings,
// and the end of the input ends the shell with the current error level.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/disk_image.h"
#include "support/exit_code.h"
#include "support/pty_session.h"
#include "support/shell_runner.h"

namespace {

using fixture::Seen;

const std::string kPrompt = "SYS:[UP,2,DE]:\\>";  // as a screen row shows it, trailing blank trimmed

// One complete input and the screen it must leave. The rows hold prompts, echoed keys and command
// output together, so a stray or missing prompt fails the case too.
struct PipedCase {
  const char* name;
  std::string input;
  std::vector<std::string> rows;  // the screen after the "Device:" row
  int exit_code;
};

void PrintTo(const PipedCase& c, std::ostream* os) { *os << c.name; }

// Each case runs the shell once, from start to the end of its input, on a new FAT16 image.
class PipedInputTest : public ::testing::TestWithParam<PipedCase> {
 protected:
  PipedInputTest() { runner_.SetImage(fixture::DiskImage::WithVolume(fixture::Fat16Volume{})); }
  fixture::ShellRunner runner_;
};

TEST_P(PipedInputTest, RunsTheLinesAndEndsWithTheInput) {
  const PipedCase& c = GetParam();
  fixture::RunResult run = runner_.Run({"/UP"}, c.input);
  EXPECT_FALSE(run.timedOut);
  // Shown as a terminal would show it: its output processing turns "\n" into "\r\n".
  std::string shown;
  // A line feed alone moves the screen's cursor down but not back to the first column, so without
  // the carriage return each row would start where the last one ended.
  for (char ch : run.out) shown += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  fixture::Screen screen;
  screen.Feed(shown);
  long device = screen.LastRowStartingWith("Device:");
  // A negative result means that the row was not found. Stopping here keeps it from being cast to
  // a huge unsigned index below.
  ASSERT_GE(device, 0) << run.out;
  std::vector<std::string> rows;
  for (size_t r = static_cast<size_t>(device) + 1; r < screen.RowCount(); ++r) rows.push_back(screen.Row(r));
  EXPECT_EQ(rows, c.rows) << run.out;
  EXPECT_EQ(run.exitCode, c.exit_code);
}

const std::string kExit = "[sysvolsh] Program Exit!";

// A carriage return with line feed counts as one Enter; counted twice, it would add an empty
// prompt row. In the PAUSE case the a after the line end is the key pressed, and UKEY shows 65,
// the code of the capital A. The Ctrl-C literal is split because the E after it is a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Lines, PipedInputTest,
    ::testing::Values(
        PipedCase{"EmptyInputEndsAtOnce", "", {kPrompt, kExit}, 0},
        PipedCase{"LineFeedLines", "ECHO a\nECHO b\n", {kPrompt + " ECHO a", "a", kPrompt + " ECHO b", "b", kPrompt, kExit}, 0},
        PipedCase{"CarriageReturnLineFeedEndsEachLineOnce", "ECHO a\r\nECHO b\r\n",
                  {kPrompt + " ECHO a", "a", kPrompt + " ECHO b", "b", kPrompt, kExit}, 0},
        PipedCase{"BareCarriageReturnEndsALine", "ECHO a\rECHO b\r",
                  {kPrompt + " ECHO a", "a", kPrompt + " ECHO b", "b", kPrompt, kExit}, 0},
        PipedCase{"EmptyLineGivesAFreshPrompt", "\nECHO b\n", {kPrompt, kPrompt + " ECHO b", "b", kPrompt, kExit}, 0},
        PipedCase{"DeleteByteIsBackspace", "ECHX\x7fO hi\n", {kPrompt + " ECHO hi", "hi", kPrompt, kExit}, 0},
        PipedCase{"CursorKeysAsEscapeSequences", "ECHO hi\x1b[D\x1b[DX\n", {kPrompt + " ECHO Xhi", "Xhi", kPrompt, kExit}, 0},
        PipedCase{"CtrlCByteCancelsTheLine", "ECHO x\x03" "ECHO y\n", {kPrompt + " ECHO x", kPrompt + " ECHO y", "y", kPrompt, kExit}, 0},
        PipedCase{"UnfinishedLastLineRunsNothing", "ECHO partial", {kPrompt + " ECHO partial", kExit}, 0},
        PipedCase{"CommentLineRunsNothing", "REM ECHO no\n", {kPrompt + " REM ECHO no", kPrompt, kExit}, 0},
        PipedCase{"PauseTakesTheNextByteAsItsKey", "PAUSE Hit\naECHO %UKEY%\n",
                  {kPrompt + " PAUSE Hit", "Hit", kPrompt + " ECHO %UKEY%", "65", kPrompt, kExit}, 0},
        PipedCase{"PauseAtTheEndOfInputGetsEsc", "PAUSE\n",
                  {kPrompt + " PAUSE", "Press any Key to continue . . .", kPrompt, kExit}, 0}),
    [](const ::testing::TestParamInfo<PipedCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    ErrorLevels, PipedInputTest,
    ::testing::Values(
        PipedCase{"EndOfInputKeepsTheLastLevel", "ERRORLEVEL 7\n", {kPrompt + " ERRORLEVEL 7", kPrompt, kExit}, 7},
        PipedCase{"DisplayAfterwardsKeepsIt", "ERRORLEVEL 7\nECHO x\n",
                  {kPrompt + " ERRORLEVEL 7", kPrompt + " ECHO x", "x", kPrompt, kExit}, 7},
        PipedCase{"FailureIsTheExitCode", "DUMP xyz\n",
                  {kPrompt + " DUMP xyz", "[DUMP] Invalid Sector Number: xyz", kPrompt, kExit}, Seen(727)},
        PipedCase{"ExitEndsBeforeTheRest", "ERRORLEVEL 3\nEXIT\nECHO never\n",
                  {kPrompt + " ERRORLEVEL 3", kPrompt + " EXIT", kExit}, 3}),
    [](const ::testing::TestParamInfo<PipedCase>& info) { return std::string(info.param.name); });

}  // namespace
