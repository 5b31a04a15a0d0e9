// --help and --version as Linux users type them: answered before any lock, file or disk
// is looked for, while the program's own switches and every other spelling keep their
// meaning.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "support/disk_image.h"
#include "support/exit_code.h"
#include "support/shell_runner.h"

namespace fixture {
namespace {

namespace fs = std::filesystem;

// A shell with no disk named and none to find: an empty system root for the search.
struct NoDisk {
  NoDisk() {
    run.UnsetEnv("SYSVOLSH_DEVICE");
    run.SetEnv("SYSVOLSH_SYSROOT", root.path());
  }
  TempDir root;
  ShellRunner run;
};

TEST(GnuOptions, AnsweredWithoutLockLogOrDisk) {
  struct Case {
    const char* arg;
    std::string begins;
  } cases[] = {
      {"--help", "Usage: sysvolsh [SWITCH] [COMMAND [WORD]...]\n"},
      {"--version", std::string("sysvolsh (diagmedia) ") + DIAGMEDIA_VERSION + "\nShell version A04, 10/04/2006.\n"},
  };
  for (const Case& c : cases) {
    NoDisk shell;
    shell.run.WriteWorkFile("sysvolsh.dbg", "");  // verbose mode would show itself
    RunResult r = shell.run.Run({c.arg});
    EXPECT_EQ(r.exitCode, 0) << c.arg;
    EXPECT_EQ(r.out.rfind(c.begins, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "") << c.arg;
    EXPECT_TRUE(fs::is_empty(shell.run.runtimeDir())) << c.arg << ": the instance lock was made";
    EXPECT_FALSE(fs::exists(shell.run.workDir() + "/sysvolsh.log")) << c.arg << ": a log was written";
  }
}

TEST(GnuOptions, AnsweredWhileAnotherCopyRuns) {
  NoDisk shell;
  int fd = open((shell.run.runtimeDir() + "/SYSVOLSH_MUTEX").c_str(), O_RDONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  RunResult r = shell.run.Run({"--help"});
  close(fd);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Full documentation: man sysvolsh\n"), std::string::npos) << r.out;
}

TEST(GnuOptions, OtherSpellingsAndPlacesAreNoOptions) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string shows;
  } cases[] = {
      // The specified switches keep their texts and exit codes.
      {{"/?"}, 1, "sysvolsh [sysvolsh_parm] [sysvolsh_command]\n"},
      // A command word: the shell looks for the disk to run it on, and finds none.
      {{"--HELP"}, Seen(702), "\n[sysvolsh] Unable To Open Hard Drive Device\n"},
      {{"/UP", "--help"}, Seen(702), "\n[sysvolsh] Unable To Open Hard Drive Device\n"},
      {{"-help"}, Seen(702), "\n[sysvolsh] Unable To Open Hard Drive Device\n"},
  };
  for (const Case& c : cases) {
    NoDisk shell;
    RunResult r = shell.run.Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Usage: sysvolsh"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace fixture
