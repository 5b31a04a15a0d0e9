// The local side may be hostile too, and the shell runs as root: a link planted where it
// writes a target or one of its own temporary files is never written through, and a source
// that is not a regular file (a FIFO, a device, a /proc file) is refused without being
// read, so that none of them can hold the run up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "sysvolsh/commands/commands_fixture.h"

namespace fixture {
namespace {

namespace fs = std::filesystem;

class HostileLocalFileTest : public CommandTest {
 protected:
  void SetUp() override {
    Fat16Volume v;
    v.AddDirectory("\\LOGS");
    v.AddFile("\\HELLO.TXT", "hello from the partition\r\n");
    v.AddFile("\\LOGS\\RUN.TXT", "first\r\n");
    Use(v);
    WriteLocal("PKG/A.BIN", Pattern(3000, 1));
    WriteLocal("NOTE.TXT", "note\n");
    fs::create_directories(Local("OUT"));
    // A root file elsewhere, and a name elsewhere that nothing may create.
    elsewhere_ = (fs::path(run_.workDir()).parent_path() / "elsewhere").string();
    fs::create_directories(elsewhere_);
    victim_ = elsewhere_ + "/victim";
    WriteFile(victim_, "precious\n");
    chmod(victim_.c_str(), 0600);
    unborn_ = elsewhere_ + "/unborn";
  }

  void Plant(const std::string& link, const std::string& to) const { ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0) << link; }

  void ExpectElsewhereUntouched(const std::string& what) const {
    EXPECT_EQ(ReadFile(victim_), "precious\n") << what;
    struct stat st;
    ASSERT_EQ(stat(victim_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << what;
    EXPECT_FALSE(fs::exists(unborn_)) << what << ": wrote through a dangling link";
  }

  std::string elsewhere_, victim_, unborn_;
};

// A link in a copy's target folder, with the target's name: the copy is refused.
TEST_F(HostileLocalFileTest, ALinkedTargetIsRefused) {
  struct Case {
    std::string link;  // under the drive root
    std::string line;
    std::string out;
  } cases[] = {
      {"OUT/hello.txt", "COPYSYS2HD \\HELLO.TXT C:\\OUT",
       "Unable To Create Local Target File: C:\\OUT\\HELLO.TXT\n[COPYSYS2HD]   0 File(s) Copied (0).\n\n"},
      {"OUT/A.BIN", "COPYHD2HD C:\\PKG\\A.BIN C:\\OUT",
       "Unable To Create Output File: C:\\OUT\\A.BIN\n[COPYHD2HD]   0 File(s) Copied (0).\n\n"},
  };
  for (const Case& c : cases) {
    for (const std::string& to : {victim_, unborn_}) {
      Plant(Local(c.link), to);
      RunResult r = Run(c.line);
      EXPECT_EQ(r.exitCode, Seen(712)) << c.line;
      EXPECT_EQ(r.out, c.out) << c.line;
      ExpectElsewhereUntouched(c.line);
      fs::remove(Local(c.link));
    }
  }
}

// The shell's own temporary files in its working folder: a link planted under one of their
// names is removed or passed by, never written through, and the command still works.
TEST_F(HostileLocalFileTest, LinksUnderTheTemporaryNamesAreNeverFollowed) {
  struct Case {
    std::string temp;  // in the working folder
    std::string line;
    std::string out;
    std::string partition_file;  // and what it then holds
    std::string data;
  } cases[] = {
      {"TOUCH.TMP", "TOUCH NEW.TXT -C", "", "\\NEW.TXT", ""},
      {"sysvolsh.000", "COPYHD2HD C:\\PKG\\A.BIN C:\\OUT\\B.BIN", "[COPYHD2HD]   1 File(s) Copied (3,000).\n\n", "", ""},
      {"sysvolsh.000", "COPYSYS2SYS \\HELLO.TXT \\COPY.TXT", "[COPYSYS2SYS]   1 File(s) Copied (26).\n\n", "\\COPY.TXT",
       "hello from the partition\r\n"},
      {"APPEND1.TMP", "LOG \\LOGS\\RUN.TXT second", "", "\\LOGS\\RUN.TXT", "first\r\n\r\nsecond\r\n"},
      {"APPEND2.TMP", "APPENDFILE \\LOGS\\RUN.TXT C:\\NOTE.TXT", "", "\\LOGS\\RUN.TXT", "first\r\n\r\nnote\r\n"},
  };
  const std::vector<uint8_t> pristine = ReadBytes(image());
  for (const Case& c : cases) {
    for (const std::string& to : {victim_, unborn_}) {
      WriteFile(image(), std::string(pristine.begin(), pristine.end()));
      fs::remove(Local("OUT/B.BIN"));
      Plant(Work(c.temp), to);
      RunResult r = Run(c.line);
      EXPECT_EQ(r.exitCode, 0) << c.line << " " << to << ": " << r.out;
      EXPECT_EQ(r.out, c.out) << c.line;
      ExpectElsewhereUntouched(c.line);
      ExpectFsckClean();
      if (!c.partition_file.empty()) {
        EXPECT_EQ(Mcopy(c.partition_file), c.data) << c.line;
      } else {
        EXPECT_EQ(ReadFile(Local("OUT/B.BIN")), Pattern(3000, 1)) << c.line;
      }
      std::error_code ignored;
      fs::remove(Work(c.temp), ignored);
    }
  }
}

// The run's log, in the working folder or where LOGALL names it: a link planted there is
// never written through (the link is replaced by a fresh log, or the log is not kept),
// and the command still works.
TEST_F(HostileLocalFileTest, ALinkInTheLogsPlaceIsNeverWrittenThrough) {
  for (const std::string& log : {std::string(), Work("run.log")}) {
    for (const std::string& to : {victim_, unborn_}) {
      const std::string place = log.empty() ? Work("sysvolsh.log") : log;
      Plant(place, to);
      if (log.empty()) {
        run_.UnsetEnv("LOGALL");
      } else {
        run_.SetEnv("LOGALL", log);
      }
      RunResult r = Run("DIR \\LOGS");
      EXPECT_EQ(r.exitCode, 0) << place << ": " << r.out;
      ExpectElsewhereUntouched(place);
      fs::remove(place);
    }
  }
}

// Sources that are not regular files: refused by name, nothing read, nothing counted.
TEST_F(HostileLocalFileTest, ASourceThatIsNotARegularFileIsRefused) {
  ASSERT_EQ(mkfifo(Local("PKG/PIPE").c_str(), 0600), 0);
  const std::vector<uint8_t> before = ReadBytes(image());
  struct Case {
    std::string line;
    int code;
    std::string out;
  } cases[] = {
      {"COPYHD2SYS \\dev\\zero \\ZERO.BIN", Seen(710),
       "Not A Regular File, Not Copied: \\dev\\zero\n[COPYHD2SYS]   0 File(s) Copied (0).\n\n"},
      {"COPYHD2SYS \\proc\\self\\status \\STATUS.TXT", Seen(710),
       "Not A Regular File, Not Copied: \\proc\\self\\status\n[COPYHD2SYS]   0 File(s) Copied (0).\n\n"},
      {"COPYHD2SYS C:\\PKG\\PIPE \\PIPE.BIN", Seen(710),
       "Not A Regular File, Not Copied: C:\\PKG\\PIPE\n[COPYHD2SYS]   0 File(s) Copied (0).\n\n"},
      {"COPYHD2HD C:\\PKG\\PIPE C:\\OUT", Seen(713),
       "Not A Regular File, Not Copied: C:\\PKG\\PIPE\n[COPYHD2HD]   0 File(s) Copied (0).\n\n"},
      {"APPENDFILE \\LOGS\\RUN.TXT \\dev\\zero", Seen(746), "[APPENDFILE] Not A Regular File, Not Appended: \\dev\\zero\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.line);
    EXPECT_FALSE(r.timedOut) << c.line;
    EXPECT_EQ(r.exitCode, c.code) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
  }
  EXPECT_EQ(ReadBytes(image()), before);
  EXPECT_FALSE(fs::exists(Local("OUT/PIPE")));
}

// A FIFO among the sources of a wildcard copy is refused without being opened (an open
// would wait for a writer for ever): the run ends by itself at the FIFO, with the files
// before it copied and the partition sound.
TEST_F(HostileLocalFileTest, AFifoAmongTheSourcesNeverHoldsTheRunUp) {
  WriteLocal("SRC/A.BIN", Pattern(5000, 2));
  WriteLocal("SRC/B.BIN", Pattern(7000, 3));
  ASSERT_EQ(mkfifo(Local("SRC/C.PIP").c_str(), 0600), 0);
  WriteLocal("SRC/D.BIN", Pattern(100, 4));

  RunResult r = Run("COPYHD2SYS C:\\SRC\\*.* \\");
  ASSERT_FALSE(r.timedOut) << "the run waited at the FIFO";
  EXPECT_EQ(r.exitCode, Seen(710)) << r.out;
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\A.BIN"), Pattern(5000, 2));
  EXPECT_EQ(Mcopy("\\B.BIN"), Pattern(7000, 3));
  EXPECT_FALSE(ExistsOnPartition("\\C.PIP"));
}

}  // namespace
}  // namespace fixture
