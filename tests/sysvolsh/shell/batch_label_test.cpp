// Labels and GOTO: loops, the search from the top, the missing label, and a batch file that
// loops for ever being stopped by the close and shutdown events.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "shell/batch.h"
#include "shell/shell_state.h"
#include "sysvolsh/shell/batch_fixture.h"

namespace fixture {
namespace {

using LabelTest = BatchTest;

struct LoopCase {
  const char* jump;
  const char* label_line;
};

// A counter stepped 0 -> 1 -> 2 -> 3 by a chain of IFs, the loop ending at 3.
TEST_F(LabelTest, CountedLoopRepeatsUntilTheCounterIsThree) {
  const LoopCase cases[] = {
      {"GOTO :LOOP", ":LOOP"},
      {"GOTO LOOP", ":LOOP"},                      // the colon is added
      {"GOTO :loop", ":LOOP"},                     // labels ignore case
      {"GOTO :LOOP", ":LOOP REM the label ends at a blank"},
      {"GOTO :LOOP", "  :LOOP\tafter a tab"},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(std::string(c.jump) + " / " + c.label_line);
    WriteBatch("LOOP.F16", {"SET N=0", "SET TRACE=-", c.label_line, "SET TRACE=%TRACE%x", "IF %N% == 2 SET N=3",
                            "IF %N% == 1 SET N=2", "IF %N% == 0 SET N=1",
                            std::string("IF %N% -lt 3 ") + c.jump, "ERRORLEVEL %N%", "SET"});
    RunResult run = Shell({"CALL", "LOOP"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(Contains(run.out, "\nTRACE=-xxx\n"));
  }
}

TEST_F(LabelTest, SearchStartsAtTheTopAndTheFirstLabelWins) {
  WriteBatch("T.F16", {"GOTO :TWICE", ":TWICE", "ERRORLEVEL 1", "EXIT", ":TWICE", "ERRORLEVEL 2"});
  EXPECT_EQ(Shell({"CALL", "T"}).exitCode, 1);
  WriteBatch("T.F16", {"GOTO :FORWARD", ":BACK", "ERRORLEVEL 7", "EXIT", ":FORWARD", "GOTO :BACK"});
  EXPECT_EQ(Shell({"CALL", "T"}).exitCode, 7);
}

TEST_F(LabelTest, JumpsOnlyToLabelLines) {
  // "REM :X" and "ECHO :X" mention the label but are not label lines.
  WriteBatch("T.F16", {"GOTO :X", "REM :X", "ECHO :X", "ERRORLEVEL 1", "EXIT", ":X", "ERRORLEVEL 2"});
  EXPECT_EQ(Shell({"CALL", "T"}).exitCode, 2);
}

TEST_F(LabelTest, MissingLabelStopsTheCallersButNotThePrompt) {
  WriteBatch("A.F16", {"CALL B", "ERRORLEVEL 5"});
  WriteBatch("B.F16", {"GOTO :NOWHERE", ":SOMEWHERE", "ERRORLEVEL 6"});
  RunResult in_batch = Shell({"CALL", "A"});
  EXPECT_EQ(in_batch.exitCode, Seen(749));
  EXPECT_TRUE(Contains(in_batch.out, "[sysvolsh] Target Label Not Found: :NOWHERE\n"));
  EXPECT_TRUE(Lacks(in_batch.out, "ERRORLEVEL 5"));
  EXPECT_TRUE(Lacks(in_batch.out, "ERRORLEVEL 6"));

  RunResult at_prompt = Shell({}, "CALL A\nIF %ERRORLEVEL% == 749 EXIT 9\nEXIT 8\n");
  EXPECT_EQ(at_prompt.exitCode, 9) << at_prompt.out;
}

TEST_F(LabelTest, GotoAtThePromptDoesNothing) {
  WriteBatch("A.F16", {"ERRORLEVEL 2", "SET SKIPPED=no", ":X", "ERRORLEVEL 3"});
  RunResult run = Shell({}, "ERRORLEVEL 4\nGOTO :X\nCALL A\nEXIT\n");
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_TRUE(Lacks(run.out, "Target Label"));
  EXPECT_TRUE(Contains(run.out, "> SET SKIPPED=no\n"));  // no jump was left pending for A
}

// Starts the shell on the runner's image with its output going to a file, so the test can
// see the loop running before it sends the signal.
class LoopingShell {
 public:
  LoopingShell(const ShellRunner& runner, const std::vector<std::string>& words) : out_(runner.workDir() + "/../loop.out") {
    std::vector<std::string> args = {SYSVOLSH_BINARY, "/TDE"};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runner.runtimeDir(),
                                    "SYSVOLSH_DEVICE=" + runner.imagePath()};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    std::string work = runner.workDir();
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      if (chdir(work.c_str()) == 0) execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(in);
    close(out);
  }
  ~LoopingShell() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Waits (up to a minute, for slow machines) until the output holds `text`.
  bool WaitForOutput(const std::string& text) {
    for (int i = 0; i < 600; ++i) {
      if (ReadFile(out_).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Sends the signal and returns the exit code, or 256 + signal when the shell was killed
  // (also by this test, when it has not ended a minute after the signal).
  int Stop(int signal_number) {
    kill(pid_, signal_number);
    int status = 0;
    for (int i = 0; i < 600 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (i == 599) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
  }

 private:
  std::string out_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

TEST_F(LabelTest, EndlessLoopStopsOnShutdownAndCloseEvents) {
  struct SignalCase {
    int signal_number;
    int level;
  };
  const SignalCase cases[] = {{SIGTERM, 754}, {SIGHUP, 755}};
  WriteBatch("LOOP.F16", {":AGAIN", "SET N=%N%x", "IF %N% == xxx ECHO looping", "GOTO :AGAIN"});
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.level);
    LoopingShell shell(runner_, {"CALL", "LOOP"});
    ASSERT_TRUE(shell.WaitForOutput("looping\n"));
    EXPECT_EQ(shell.Stop(c.signal_number), Seen(c.level));
  }
}

// The pending jump itself, in the process.
struct LabelCase {
  std::optional<std::string> given;
  std::optional<std::string> pending;
};

TEST(GotoLabel, IsStoredWithOneColonCutAndTrimmed) {
  const std::string forty(40, 'L');
  const std::string colon_forty = ":" + forty;
  const LabelCase cases[] = {
      {"LOOP", ":LOOP"},
      {":LOOP", ":LOOP"},
      {"::LOOP", "::LOOP"},
      {forty + "XYZ", colon_forty},
      {colon_forty, colon_forty.substr(0, 40)},  // the colon counts when it is given
      {"AB \t\r\n", ":AB"},
      {std::nullopt, std::nullopt},
  };
  Console console;
  ShellState state(console);
  state.BatchDepth = 1;
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.given.value_or("(none)"));
    SetGotoLabel(state, ":STALE");
    SetGotoLabel(state, c.given);
    EXPECT_EQ(TakeGotoLabel(state), c.pending);
    EXPECT_EQ(TakeGotoLabel(state), std::nullopt);  // taking clears it
  }
}

TEST(GotoLabel, IsIgnoredOutsideABatchFile) {
  Console console;
  ShellState state(console);
  SetGotoLabel(state, "LOOP");
  EXPECT_EQ(TakeGotoLabel(state), std::nullopt);
}

}  // namespace
}  // namespace fixture
