// The local environment and %name% expansion.
#include "shell/environment.h"

#include <gtest/gtest.h>

#include "shell/console.h"
#include "shell/dispatcher.h"

namespace {

// Fixture that rebuilds the process-wide local environment around each test. Set goes through the
// tokenizer because SetCommand is handed the global Tokens and TokenCount that it fills. Expand
// takes its line by value, since ExpandVariables edits the string in place.
class Environment : public ::testing::Test {
 protected:
  void SetUp() override {
    EnvFreeLocalEnvironment();
    EnvInitLocalEnvironment(nullptr);
  }
  void TearDown() override { EnvFreeLocalEnvironment(); }
  std::string Expand(std::string line, size_t size = 256) {
    ExpandVariables(line, size);
    return line;
  }
  std::string Set(const std::string& line) {
    TokenizeCommandLine(&line, 256);
    std::string message;
    testing::internal::CaptureStdout();
    SetCommand(message, Tokens, TokenCount);
    // Trouble would be reported in message, while listings go to the console, so the two are
    // checked apart.
    EXPECT_EQ(message, "");
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(Environment, NamesAreUpperCaseValuesKeepTheirCase) {
  Set("SET Path=C:\\X");
  for (const char* ref : {"%path%", "%Path%", "%PATH%"}) EXPECT_EQ(Expand(ref), "C:\\X") << ref;
  // Blanks around the name and at both ends of the value go; those inside the value stay.
  Set("SET  x = 1 2 3 ");
  EXPECT_EQ(*EnvGetValue("X"), "1 2 3");
  // Only the first equals sign separates name from value.
  Set("SET Y=a=b");
  EXPECT_EQ(*EnvGetValue("y"), "a=b");
  // A name alone removes the variable, and so does an empty value below.
  Set("SET X");
  EXPECT_FALSE(EnvGetValue("X"));
  Set("SET Y=");
  EXPECT_FALSE(EnvGetValue("Y"));
}

TEST_F(Environment, ListingKeepsInsertionOrderWithChangesAtTheEnd) {
  Set("SET X=1");
  Set("SET Y=2");
  // A change removes the old entry and appends the new one, so X moves behind Y.
  Set("SET X=3");
  EXPECT_EQ(Set("SET"), "Y=2\nX=3\n");
}

TEST_F(Environment, Expansion) {
  EnvPutValue("A=1");
  EnvPutValue("B=2");
  // A value that names itself shows that replaced text is not expanded again, which would never
  // end.
  EnvPutValue("SELF=%SELF%");
  // In the last case the first two signs become one, then %A% becomes 1. A name with blanks around
  // it is not trimmed, so it matches nothing and stays as typed.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ECHO 100%%", "ECHO 100%"},  {"ECHO %UNDEFINED%", "ECHO %UNDEFINED%"}, {"ECHO %A%%B%", "ECHO 12"},
      {"ECHO a%b", "ECHO a%b"},      {"%SELF%", "%SELF%"},                    {"% A %", "% A %"},
      {"%%%A%", "%1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.in), c.out) << c.in;
  // The size counts a terminator: 3 leaves room for two characters.
  EXPECT_EQ(Expand("%A%%A%%A%", 3), "11");
  std::string storm(5000, '%');
  EXPECT_EQ(Expand(storm, 256), std::string(255, '%'));
}

TEST_F(Environment, AValueThatDoesNotFitIsNotStoredAndItsOldValueIsGone) {
  EXPECT_EQ(EnvPutValue("BIG=" + std::string(20000, 'v')), 0);
  EXPECT_EQ(EnvPutValue("X=1"), 0);
  // The old entry is removed before the room for the new one is checked, so a failed change loses
  // both. Other variables are untouched.
  EXPECT_EQ(EnvPutValue("BIG=" + std::string(20480, 'w')), -1);
  EXPECT_FALSE(EnvGetValue("BIG"));
  EXPECT_EQ(*EnvGetValue("X"), "1");
}

TEST_F(Environment, StartUpCopyLeavesOutEntriesLongerThanTheWorkArea) {
  EnvFreeLocalEnvironment();
  // 2005 characters with its name. It is skipped without failing the call, and the entry after it
  // is still copied.
  std::string big = "LONG=" + std::string(2000, 'l');
  char* list[] = {const_cast<char*>("HOME=/root"), big.data(), const_cast<char*>("LOGALL=NUL"), nullptr};
  EXPECT_EQ(EnvInitLocalEnvironment(list), 0);
  EXPECT_EQ(*EnvGetValue("HOME"), "/root");
  EXPECT_FALSE(EnvGetValue("LONG"));
  EXPECT_EQ(*EnvGetValue("LOGALL"), "NUL");
}

TEST(EnvironmentDeathTest, UseBeforeInitialisationEndsTheProgram) {
  EnvFreeLocalEnvironment();
  // The exit happens in a child process, so the test program goes on. The pattern is a regular
  // expression, hence the escaped parentheses.
  EXPECT_EXIT(EnvGetValue("X"), testing::ExitedWithCode(1), "Must call EnvInitLocalEnvironment\\(\\) before using EnvGetValue\\(\\)");
  EXPECT_EXIT(EnvPutValue("X=1"), testing::ExitedWithCode(1), "before using EnvPutValue");
}

}  // namespace
