// The tokenizer, the dispatcher and the error-code commands, run in-process.
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/console.h"
#include "base/error_codes.h"
#include "base/text.h"
#include "shell/shell_state.h"
#include "shell/tokenizer.h"

namespace {

class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override { console_.SetVerboseMode(false); }
  // Runs one line as a given command; the console text.
  std::string Run(const std::string& line, int* stop = nullptr) {
    TokenizeCommandLine(state_, &line, 256);
    testing::internal::CaptureStdout();
    int r = ExecuteCommandLine(state_, nullptr);
    if (stop) *stop = r;
    return testing::internal::GetCapturedStdout();
  }
  LocalEnvironment& env() { return state_.environment; }

  Console console_;
  ShellState state_{console_};
};

TEST(Tokens, SplitAtWhiteSpaceOnly) {
  TokenArray t;
  EXPECT_EQ(SplitTokens("  DIR  ", t, nullptr, 21), 1u);
  EXPECT_EQ(t[0], "DIR");
  EXPECT_EQ(SplitTokens("", t, nullptr, 21), 0u);
  EXPECT_EQ(SplitTokens("\t\r\n", t, nullptr, 21), 0u);
  // Quotes do not group words: the blank inside them still splits, so the tokens are LOG, x, "a
  // and b", four in all.
  EXPECT_EQ(SplitTokens("LOG x \"a b\"", t, nullptr, 21), 4u);
  EXPECT_EQ(t[2], "\"a");
  EXPECT_EQ(t[3], "b\"");
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "w" + std::to_string(i) + " ";
  // The limit of 21 cuts the thirty words off after w20; the rest are dropped without an error.
  EXPECT_EQ(SplitTokens(thirty, t, nullptr, 21), 21u);
  EXPECT_EQ(t[20], "w20");
}

TEST(Tokens, LeadingNumberIsAtoiWithoutOverflow) {
  // Out-of-range text is clamped to the same distance on both sides. The lower end is -2147483647
  // rather than the smallest int, so a result can be negated without overflow.
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"7", 7},    {"-5", -5}, {"+3x", 3}, {"abc", 0}, {"", 0},
               {" 12", 12}, {"99999999999999", 2147483647}, {"-99999999999999", -2147483647}};
  for (const Case& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.value) << c.text;
}

TEST_F(Dispatcher, CommentAndLabelLinesRunNothing) {
  state_.ErrorLevel = 3;
  for (const char* line : {"REM x", "rem", ":LABEL", ";note", "  :X y"}) {
    std::string l = line;
    EXPECT_EQ(TokenizeCommandLine(state_, &l, 256), 0u) << line;
  }
  std::string remark = "REMARK";
  EXPECT_EQ(TokenizeCommandLine(state_, &remark, 256), 1u);
  EXPECT_EQ(Run("REMARK"), "Invalid Command [REMARK] Encountered. [HELP/?]\n");
  EXPECT_EQ(state_.ErrorLevel, INVALID_COMMAND_ENCOUNTERED);
  EXPECT_EQ(*env().EnvGetValue("ERRORLEVEL"), "764");
  EXPECT_EQ(*env().EnvGetValue("$?"), "764");
  EXPECT_EQ(Run("@"), "Invalid Command [] Encountered. [HELP/?]\n");
}

TEST_F(Dispatcher, ParameterCountMessages) {
  struct Case {
    const char* line;
    const char* out;
  } cases[] = {
      {"type", "[TYPE] Invalid number of parameters\n  Expected 1 to 2 parameters.\n"},
      {"FREE x", "[FREE] Invalid number of parameters\n  Expected 0 parameters.\n"},
      {"LOG x", "[LOG] Invalid number of parameters\n  Expected 2 parameters.\n"},
      {"ERROR", "[ERROR] Invalid number of parameters\n  Expected 1 parameters.\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.line), c.out) << c.line;
    EXPECT_EQ(state_.ErrorLevel, INVALID_PARAMETER_COUNT);
    EXPECT_EQ(*env().EnvGetValue("$?"), "765");
  }
}

TEST_F(Dispatcher, VerboseSuffixAppliesToOneLine) {
  EXPECT_EQ(Run("VERBOSE -VERBOSE"), "[VERBOSE] Verbose Mode: Verbose\n");
  EXPECT_FALSE(console_.VerboseMode());
  EXPECT_EQ(Run("FREE x -verbose"), "[FREE] Invalid number of parameters\n  Expected 0 parameters.\n");
  EXPECT_FALSE(console_.VerboseMode());
}

TEST_F(Dispatcher, ExitAndQuitSetTheLevelAndStop) {
  int stop = 0;
  Run("EXIT 3 4 5", &stop);
  EXPECT_EQ(stop, 1);
  EXPECT_EQ(state_.ErrorLevel, 3);
  Run("exit -5", &stop);
  EXPECT_EQ(state_.ErrorLevel, -5);
  Run("QUIT 7", &stop);
  EXPECT_EQ(state_.ErrorLevel, 7);
  EXPECT_EQ(*env().EnvGetValue("ERRORLEVEL"), "7");
  Run("EXIT", &stop);
  EXPECT_EQ(state_.ErrorLevel, 7);
  EXPECT_FALSE(state_.ExitAllFlag);  // only at the prompt
}

TEST_F(Dispatcher, TheQuietPrefixHidesTheBatchEcho) {
  state_.BatchDepth = 1;
  std::string out = Run("ERRORLEVEL 4");
  EXPECT_NE(out.find("> ERRORLEVEL 4\n"), std::string::npos) << out;
  EXPECT_EQ(Run("@ERRORLEVEL 5"), "");
  EXPECT_EQ(state_.ErrorLevel, 5);
  state_.BatchDepth = 0;
}

TEST_F(Dispatcher, ErrorCommands) {
  state_.ErrorLevel = 11;
  struct Case {
    const char* line;
    const char* out;
  } cases[] = {
      {"ERROR 705", "[ERROR] 705 - FAT_TABLE_COMPARE_FAILED - {internal}\n"},
      {"ERROR -705", "[ERROR] 705 - FAT_TABLE_COMPARE_FAILED - {internal}\n"},
      {"error 726", "[ERROR] 726 - FILE_NOT_FOUND - {internal}\n"},
      {"ERROR 760", "[ERROR] 760 - Unknown Error Number\n"},
      {"ERROR 2", "[ERROR] 2 - No such file or directory\n"},
      {"ERROR xyz", "[ERROR] 0 - Success\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.line), c.out) << c.line;
    EXPECT_EQ(state_.ErrorLevel, 11);
  }
  EXPECT_EQ(Run("ERRORLEVEL -5"), "");
  EXPECT_EQ(state_.ErrorLevel, 5);
  EXPECT_EQ(Run("ERRORLEVEL"), "[ERRORLEVEL] ERRORLEVEL: 5\n");
  std::string all = Run("SHOWERRORS");
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 66);
  EXPECT_EQ(all.rfind("700 - UNABLE_TO_LOCATE_PARTITION - {internal}\n", 0), 0u);
  EXPECT_NE(all.find("759 - INVALID_PARTITION_TYPE - {internal}\n761 - "), std::string::npos);
  const std::string last = "766 - DIRECTORY_NOT_FOUND - {internal}\n";
  EXPECT_EQ(all.substr(all.size() - last.size()), last);
  EXPECT_EQ(state_.ErrorLevel, 5);
}

TEST(ErrorTable, AscendingWithoutSevenSixty) {
  // One below the first code. The strict comparison in the loop also rejects duplicates.
  int previous = 699;
  for (const ErrorTableEntry& e : ErrorTable) {
    EXPECT_GT(e.code, previous);
    EXPECT_NE(e.code, 760);
    previous = e.code;
  }
  EXPECT_EQ(previous, 766);
  EXPECT_EQ(ErrorText(762), "WRITE_ATTEMPT_BEYOND_PARTITION_END - {internal}");
  EXPECT_EQ(ErrorText(123456), "");
}

TEST(CommandTable, FiftyRowsInOrderWithTheirLimits) {
  EXPECT_STREQ(CommandTable.front().name, "APPENDFILE");
  EXPECT_STREQ(CommandTable[20].name, "EXIT");
  EXPECT_EQ(CommandTable[20].handler, nullptr);
  EXPECT_EQ(CommandTable[20].shell, nullptr);
  EXPECT_STREQ(CommandTable[48].name, "QUIT");
  EXPECT_EQ(CommandTable[48].handler, nullptr);
  EXPECT_EQ(CommandTable[48].shell, nullptr);
  EXPECT_STREQ(CommandTable.back().name, "?");
  for (const CommandEntry& row : CommandTable) {
    // Every other row runs either a command on the partition or one of the shell's own.
    if (std::string(row.name) != "EXIT" && std::string(row.name) != "QUIT") {
      EXPECT_NE(row.handler == nullptr, row.shell == nullptr) << row.name;
    }
  }
  EXPECT_EQ(FindCommand("echo."), &CommandTable[17]);
  EXPECT_EQ(FindCommand("Ver")->max_params, 0u);
}

}  // namespace
