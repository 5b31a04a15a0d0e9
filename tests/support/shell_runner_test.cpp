/*
 * Checks ShellRunner::RunBinary with small standard programs such as cat, env and sleep in place
 * of the shell, so that a failure here points at the runner itself. The cases cover piping, exit
 * codes, environment, log handling and the timeout.
 */
#include "support/shell_runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <sstream>

namespace fixture {
namespace {

// Splits at the first '=', so a value may contain more of them; a value with a line break would be
// torn apart.
std::map<std::string, std::string> ParseEnv(const std::string& text) {
  std::map<std::string, std::string> env;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

TEST(ShellRunnerTest, FeedsStdinAndCapturesLargeOutput) {
  ShellRunner runner;
  std::string input;
  // One mebibyte is far more than a pipe holds. cat blocks on its full output unless the runner
  // drains it while still writing, so feeding first and reading later would hang.
  for (int i = 0; input.size() < (1 << 20); ++i) input += "line " + std::to_string(i) + "\n";
  const RunResult run = runner.RunBinary("cat", {}, input);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.out, input);
  EXPECT_EQ(run.err, "");
}

TEST(ShellRunnerTest, KeepsStandardErrorApartAndReportsTheExitCode) {
  ShellRunner runner;
  const RunResult run = runner.RunBinary("ls", {"missing-file"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("missing-file"), std::string::npos);
}

// true exits without reading the 4 MiB: the runner's write then fails with EPIPE, which must
// neither end the test process nor spoil the exit code.
TEST(ShellRunnerTest, SurvivesAChildThatIgnoresItsInput) {
  ShellRunner runner;
  EXPECT_EQ(runner.RunBinary("true", {}, std::string(4 << 20, 'x')).exitCode, 0);
}

TEST(ShellRunnerTest, RunsInItsWorkDirWithOnlyItsOwnEnvironment) {
  ShellRunner runner;
  const DiskImage disk = DiskImage::WithVolume(Fat16Volume());
  runner.SetImage(disk);
  runner.SetEnv("LOGALL", "NUL");
  auto env = ParseEnv(runner.RunBinary("env", {}).out);
  // PATH, XDG_RUNTIME_DIR, SYSVOLSH_DEVICE and LOGALL; a variable leaking in from the test's own
  // environment would raise the count.
  EXPECT_EQ(env.size(), 4u);
  EXPECT_EQ(env["XDG_RUNTIME_DIR"], runner.runtimeDir());
  EXPECT_EQ(env["SYSVOLSH_DEVICE"], runner.imagePath());
  EXPECT_EQ(env["LOGALL"], "NUL");
  EXPECT_FALSE(env["PATH"].empty());
  EXPECT_EQ(runner.ReadImage(), disk.bytes());

  runner.UnsetEnv("SYSVOLSH_DEVICE");
  runner.UnsetEnv("LOGALL");
  env = ParseEnv(runner.RunBinary("env", {}).out);
  EXPECT_EQ(env.count("SYSVOLSH_DEVICE"), 0u);
  EXPECT_EQ(env.size(), 2u);
  EXPECT_EQ(runner.RunBinary("pwd", {}).out, runner.workDir() + "\n");
}

TEST(ShellRunnerTest, LogIsThisRunsOnly) {
  ShellRunner runner;
  runner.WriteWorkFile("sysvolsh.log", "stale");
  runner.WriteWorkFile("fresh.txt", "fresh");
  EXPECT_EQ(runner.RunBinary("true", {}).log, "");
  EXPECT_EQ(runner.RunBinary("cp", {"fresh.txt", "sysvolsh.log"}).log, "fresh");
}

TEST(ShellRunnerTest, KillsAChildThatOutlivesItsTimeout) {
  ShellRunner runner;
  const RunResult run = runner.RunBinary("sleep", {"30"}, "", 1);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.exitCode, 256 + SIGKILL);
}

}  // namespace
}  // namespace fixture
