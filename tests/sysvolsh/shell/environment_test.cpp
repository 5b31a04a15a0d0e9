// The local environment and %name% expansion.
#include "base/environment.h"

#include <gtest/gtest.h>

#include "base/console.h"
#include "shell/shell_commands.h"
#include "shell/shell_state.h"
#include "shell/tokenizer.h"

namespace {

class Environment : public ::testing::Test {
 protected:
  std::string Expand(std::string line, size_t size = 256) {
    env().ExpandVariables(line, size);
    return line;
  }
  std::string Set(const std::string& line) {
    TokenizeCommandLine(state_, &line, 256);
    std::string message;
    testing::internal::CaptureStdout();
    SetCommand(state_, message, state_.Tokens, state_.TokenCount);
    EXPECT_EQ(message, "");
    return testing::internal::GetCapturedStdout();
  }
  LocalEnvironment& env() { return state_.environment; }

  Console console_;
  ShellState state_{console_};
};

TEST_F(Environment, NamesAreUpperCaseValuesKeepTheirCase) {
  Set("SET Path=C:\\X");
  for (const char* ref : {"%path%", "%Path%", "%PATH%"}) EXPECT_EQ(Expand(ref), "C:\\X") << ref;
  Set("SET  x = 1 2 3 ");
  EXPECT_EQ(*env().EnvGetValue("X"), "1 2 3");
  Set("SET Y=a=b");
  EXPECT_EQ(*env().EnvGetValue("y"), "a=b");
  Set("SET X");
  EXPECT_FALSE(env().EnvGetValue("X"));
  Set("SET Y=");
  EXPECT_FALSE(env().EnvGetValue("Y"));
}

TEST_F(Environment, ListingKeepsInsertionOrderWithChangesAtTheEnd) {
  Set("SET X=1");
  Set("SET Y=2");
  // A change removes the old entry and appends the new one, so X moves behind Y.
  Set("SET X=3");
  EXPECT_EQ(Set("SET"), "Y=2\nX=3\n");
}

TEST_F(Environment, Expansion) {
  env().EnvPutValue("A=1");
  env().EnvPutValue("B=2");
  env().EnvPutValue("SELF=%SELF%");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ECHO 100%%", "ECHO 100%"},  {"ECHO %UNDEFINED%", "ECHO %UNDEFINED%"}, {"ECHO %A%%B%", "ECHO 12"},
      {"ECHO a%b", "ECHO a%b"},      {"%SELF%", "%SELF%"},                    {"% A %", "% A %"},
      {"%%%A%", "%1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.in), c.out) << c.in;
  EXPECT_EQ(Expand("%A%%A%%A%", 3), "11");
  std::string storm(5000, '%');
  EXPECT_EQ(Expand(storm, 256), std::string(255, '%'));
}

TEST_F(Environment, AValueThatDoesNotFitIsNotStoredAndItsOldValueIsGone) {
  EXPECT_EQ(env().EnvPutValue("BIG=" + std::string(20000, 'v')), 0);
  EXPECT_EQ(env().EnvPutValue("X=1"), 0);
  EXPECT_EQ(env().EnvPutValue("BIG=" + std::string(20480, 'w')), -1);
  EXPECT_FALSE(env().EnvGetValue("BIG"));
  EXPECT_EQ(*env().EnvGetValue("X"), "1");
}

TEST(LocalEnvironmentCopy, LeavesOutEntriesLongerThanTheWorkArea) {
  LocalEnvironment env;
  std::string big = "LONG=" + std::string(2000, 'l');
  char* list[] = {const_cast<char*>("HOME=/root"), big.data(), const_cast<char*>("LOGALL=NUL"), nullptr};
  EXPECT_EQ(env.EnvInitLocalEnvironment(list), 0);
  EXPECT_EQ(*env.EnvGetValue("HOME"), "/root");
  EXPECT_FALSE(env.EnvGetValue("LONG"));
  EXPECT_EQ(*env.EnvGetValue("LOGALL"), "NUL");
}

}  // namespace
