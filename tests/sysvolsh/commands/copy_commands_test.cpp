// The four copy commands, COPY, APPENDFILE and LOG run on fixture images, with the local
// side under a drive root; plus the local helpers they rest on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "commands/copy_commands.h"
#include "platform/platform.h"
#include "base/error_codes.h"
#include "sysvolsh/commands/commands_fixture.h"

namespace fixture {
namespace {

// A volume with known sizes, on which the expected totals rest: 7, 5000 and 2048 bytes in DIAGS,
// 3000 and 0 in the root. The seeds given to Pattern differ, so a file copied under the wrong name
// shows up as wrong contents.
Fat16Volume Sample() {
  Fat16Volume v;
  v.AddDirectory("\\DIAGS");
  v.AddFile("\\DIAGS\\A.TXT", "hello\r\n");
  v.AddFile("\\DIAGS\\B.TXT", Pattern(5000, 2));
  v.AddFile("\\DIAGS\\C.EXE", Pattern(2048, 3));
  v.AddFile("\\README.TXT", Pattern(3000, 4));
  v.AddFile("\\EMPTY.DAT", "");
  return v;
}

// The text that ends a copy: 2 files and "5,000" give "[COPYHD2SYS]   2 File(s) Copied (5,000)."
// and an empty line. The byte count is passed as text because the shell groups its digits with
// commas.
std::string Summary(const std::string& command, int files, const std::string& bytes) {
  return "[" + command + "]   " + std::to_string(files) + " File(s) Copied (" + bytes + ").\n\n";
}

// ---- COPYHD2SYS ---------------------------------------------------------------------

class CopyHd2SysTest : public CommandTest {
 protected:
  void SetUp() override {
    Use(Sample());
    WriteLocal("PKG/DATA.BIN", Pattern(1500, 10));
    WriteLocal("PKG/setup.EXE", Pattern(4100, 11));
    WriteLocal("PKG/tool.exe", Pattern(900, 12));
    WriteLocal("PKG/notes.txt", "notes");
    std::filesystem::create_directories(Local("PKG/SUB.EXE"));
  }
};

TEST_F(CopyHd2SysTest, OneFileLandsInTheCurrentDirectoryWithoutProgressLine) {
  RunResult r = Run("COPYHD2SYS C:\\PKG\\DATA.BIN");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Summary("COPYHD2SYS", 1, "1,500"));
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\DATA.BIN"), Pattern(1500, 10));

  // Prompt 0 is the CD, so output 1 belongs to the copy. The source in lower case with forward
  // slashes must still find PKG/DATA.BIN, and a copy without a target must follow the CD.
  RunResult in_diags = Session("CD DIAGS\ncopyhd2sys c:/pkg/data.bin\n");
  EXPECT_EQ(SessionOutput(in_diags.out, 1), Summary("COPYHD2SYS", 1, "1,500"));
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\DIAGS\\DATA.BIN"), Pattern(1500, 10));
}

TEST_F(CopyHd2SysTest, WildcardsCopyEveryMatchingFileIntoADirectoryShowingEachTarget) {
  RunResult r = Run("COPYHD2SYS C:\\PKG\\*.EXE \\DIAGS");
  EXPECT_EQ(r.exitCode, 0);
  // The target lines keep the local spelling, and the summary adds both sizes: 4100 + 900 = 5,000.
  EXPECT_EQ(r.out, "\\DIAGS\\setup.EXE\n\\DIAGS\\tool.exe\n" + Summary("COPYHD2SYS", 2, "5,000"));
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\DIAGS\\SETUP.EXE"), Pattern(4100, 11));
  EXPECT_EQ(Mcopy("\\DIAGS\\TOOL.EXE"), Pattern(900, 12));
  // C.EXE was there before and stays; SUB.EXE is a local folder and is passed over.
  EXPECT_EQ(Mcopy("\\DIAGS\\C.EXE"), Pattern(2048, 3));
  EXPECT_FALSE(ExistsOnPartition("\\DIAGS\\SUB.EXE"));
}

TEST_F(CopyHd2SysTest, TargetsTheRootAFileOrAFolderWithATrailingBackslash) {
  // The cases run one after another on the same image, so each sees the files left by those before
  // it. For *.EXE the summary counts both writes, 4100 + 900 bytes, though ONE.BIN ends up with
  // the 900 of tool.exe.
  struct Case {
    std::string line;
    std::string out;
    std::string path;  // on the partition afterwards
    std::string data;
  } cases[] = {
      {"COPYHD2SYS C:\\PKG\\*.TXT \\", "\\notes.txt\n" + Summary("COPYHD2SYS", 1, "5"), "\\NOTES.TXT", "notes"},
      {"COPYHD2SYS C:\\PKG\\notes.txt SYS:\\DIAGS\\", Summary("COPYHD2SYS", 1, "5"), "\\DIAGS\\NOTES.TXT", "notes"},
      // Every match goes to the one target; the last one remains.
      {"COPYHD2SYS C:\\PKG\\*.EXE \\ONE.BIN", "\\ONE.BIN\n\\ONE.BIN\n" + Summary("COPYHD2SYS", 2, "5,000"), "\\ONE.BIN",
       Pattern(900, 12)},
      // An existing file is replaced.
      {"COPYHD2SYS C:\\PKG\\DATA.BIN \\README.TXT", Summary("COPYHD2SYS", 1, "1,500"), "\\README.TXT",
       Pattern(1500, 10)},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.line);
    EXPECT_EQ(r.exitCode, 0) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
    ExpectFsckClean();
    EXPECT_EQ(Mcopy(c.path), c.data) << c.line;
  }
}

// Errors in the source give one line headed by the command name and no summary; errors in the
// target give the bare message and a summary of 0 files. A folder as the source, C:\PKG, counts as
// no file found. Linux passes on the low byte of an exit code, so 733 is seen as 733 - 512 = 221.
TEST_F(CopyHd2SysTest, NameChecksAndMissingSources) {
  std::vector<uint8_t> before = ReadBytes(image());
  struct Case {
    std::string line;
    int code;
    std::string out;
  } cases[] = {
      {"COPYHD2SYS C:\\PKG\\DATA.BIN A+B.BIN", Seen(733),
       "Unexpected Character '+' Encountered: A+B.BIN\n" + Summary("COPYHD2SYS", 0, "0")},
      {"COPYHD2SYS C:\\PKG\\*.* \\DIAGS\\*.NEW", Seen(733),
       "Unexpected Character '*' Encountered: \\DIAGS\\*.NEW\n" + Summary("COPYHD2SYS", 0, "0")},
      {"COPYHD2SYS C:\\PKG\\A+B", Seen(733), "[COPYHD2SYS] Unexpected Character '+' Encountered: C:\\PKG\\A+B\n"},
      {"COPYHD2SYS PKG:DATA.BIN", Seen(733), "[COPYHD2SYS] Invalid Drive Reference: PKG:DATA.BIN\n"},
      {"COPYHD2SYS C:\\PKG\\*.ZIP", Seen(726), "[COPYHD2SYS] No Files Found.\n"},
      {"COPYHD2SYS C:\\NOPE\\*.*", Seen(726), "[COPYHD2SYS] No Files Found.\n"},
      {"COPYHD2SYS C:\\PKG", Seen(726), "[COPYHD2SYS] No Files Found.\n"},
      {"COPYHD2SYS C:\\PKG\\DATA.BIN \\NOPE\\X.BIN", Seen(714),
       "Unable To Locate Target Directory: \\NOPE\\\n" + Summary("COPYHD2SYS", 0, "0")},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.line);
    EXPECT_EQ(r.exitCode, c.code) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
  }
  EXPECT_EQ(ReadBytes(image()), before);
}

// a.txt is copied, the blank in "b c.txt" stops the work with 733, and d.txt is not tried. The
// summary therefore stands at one file of one byte although the command fails. The name check
// comes before the target line, so the bad name appears in the message alone.
TEST_F(CopyHd2SysTest, AfterANameFailureTheRestArePassedOver) {
  WriteLocal("MIX/a.txt", "a");
  WriteLocal("MIX/b c.txt", "bc");
  WriteLocal("MIX/d.txt", "d");
  RunResult r = Run("COPYHD2SYS C:\\MIX\\*.TXT");
  EXPECT_EQ(r.exitCode, Seen(733));
  EXPECT_EQ(r.out, "a.txt\nUnexpected Character ' ' Encountered: b c.txt\n" + Summary("COPYHD2SYS", 1, "1"));
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\A.TXT"), "a");
  EXPECT_FALSE(ExistsOnPartition("\\D.TXT"));
}

TEST_F(CopyHd2SysTest, AFailedCopyEndsTheEnumeration) {
  WriteLocal("BIG/1.bin", Pattern(1000, 1));
  // A sparse file larger than the volume: only its size is ever looked at.
  {
    std::ofstream big(Local("BIG/2.bin"), std::ios::binary);
    // Seeking to byte 19,999,999 and writing one byte makes the size exactly 20,000,000 without
    // storing the rest.
    big.seekp(20'000'000 - 1);
    big.put('x');
  }
  WriteLocal("BIG/3.bin", Pattern(1000, 3));
  // Used for its geometry alone. With 2048-byte clusters the eight are DIAGS 1, A.TXT 1, B.TXT 3,
  // C.EXE 1 and README.TXT 2; EMPTY.DAT takes none. FAT cluster numbers start at 2, so 2 comes off
  // the limit as well as the 9 in use.
  Fat16Volume v = Sample();
  // Sample's files and directory take 8 clusters, 1.bin one more.
  uint32_t free_bytes = (v.ClusterLimit() - 2 - 9) * v.BytesPerCluster();
  RunResult r = Run("COPYHD2SYS C:\\BIG\\*.BIN");
  EXPECT_EQ(r.exitCode, Seen(730));
  // The target line of 2.bin is printed before the space check fails. The free space already
  // allows for 1.bin, and 3.bin, which would fit, is not tried.
  EXPECT_EQ(r.out, "1.bin\n2.bin\nNot Enough Disk Space To Write Target File: 2.bin\n  FileSize: 20000000, Free Space: " +
                       std::to_string(free_bytes) + "\n" + Summary("COPYHD2SYS", 1, "1,000"));
  ExpectFsckClean();
  EXPECT_TRUE(ExistsOnPartition("\\1.BIN"));
  EXPECT_FALSE(ExistsOnPartition("\\2.BIN"));
  EXPECT_FALSE(ExistsOnPartition("\\3.BIN"));
}

// a.b.c passes the character check, but its two dots fit no 8.3 name, hence 752 rather than 733.
// The image must stay as it was byte for byte, so the refusal has to precede the first write.
TEST_F(CopyHd2SysTest, BadShortNamesAreRefusedBeforeAnEntryIsWritten) {
  WriteLocal("PKG/a.b.c", "abc");
  std::vector<uint8_t> before = ReadBytes(image());
  RunResult r = Run("COPYHD2SYS C:\\PKG\\a.b.c");
  EXPECT_EQ(r.exitCode, Seen(752));
  EXPECT_EQ(r.out, "Invalid Filename: a.b.c\n" + Summary("COPYHD2SYS", 0, "0"));
  EXPECT_EQ(ReadBytes(image()), before);
}

// ---- COPYSYS2HD -----------------------------------------------------------------------

class CopySys2HdTest : public CommandTest {
 protected:
  void SetUp() override { Use(Sample()); }
};

// With no target the file goes under its own name into the working directory, not the drive root.
// An empty file counts as one file copied, with 0 bytes.
TEST_F(CopySys2HdTest, OneFileLandsInTheWorkingDirectory) {
  RunResult r = Run("COPYSYS2HD \\README.TXT");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Summary("COPYSYS2HD", 1, "3,000"));
  EXPECT_EQ(ReadFile(Work("README.TXT")), Pattern(3000, 4));
  RunResult empty = Run("COPYSYS2HD sys:empty.dat C:\\E.DAT");
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_EQ(empty.out, Summary("COPYSYS2HD", 1, "0"));
  EXPECT_EQ(ReadFile(Local("E.DAT")), "");
}

TEST_F(CopySys2HdTest, WildcardsShowEachSourceAndGoToAFolderOrOneFile) {
  std::filesystem::create_directories(Local("OUT"));
  RunResult r = Run("COPYSYS2HD \\DIAGS\\*.* C:\\OUT");
  EXPECT_EQ(r.exitCode, 0);
  // 7 + 5000 + 2048 bytes make 7,055. The lines name the sources, where COPYHD2SYS shows the
  // targets.
  EXPECT_EQ(r.out, "\\DIAGS\\A.TXT\n\\DIAGS\\B.TXT\n\\DIAGS\\C.EXE\n" + Summary("COPYSYS2HD", 3, "7,055"));
  EXPECT_EQ(ReadFile(Local("OUT/A.TXT")), "hello\r\n");
  EXPECT_EQ(ReadFile(Local("OUT/B.TXT")), Pattern(5000, 2));
  EXPECT_EQ(ReadFile(Local("OUT/C.EXE")), Pattern(2048, 3));

  // A target that is no folder takes the matches in turn, overwriting and not appending: the 7
  // bytes of A.TXT count in the 5,007, but the file ends as B.TXT alone.
  RunResult one = Run("COPYSYS2HD \\DIAGS\\*.TXT C:\\ONE.TXT");
  EXPECT_EQ(one.exitCode, 0);
  EXPECT_EQ(one.out, "\\DIAGS\\A.TXT\n\\DIAGS\\B.TXT\n" + Summary("COPYSYS2HD", 2, "5,007"));
  EXPECT_EQ(ReadFile(Local("ONE.TXT")), Pattern(5000, 2));
}

// A directory name copies the same files as its *.* but prints no line per file, like other
// sources without wildcards. In the root, *.* passes over the DIAGS folder and the volume label,
// whose name FIXTURE would otherwise appear as a local file.
TEST_F(CopySys2HdTest, ADirectoryNameCopiesThatDirectorysFilesAndTheRootSkipsItsLabel) {
  std::filesystem::create_directories(Local("OUT"));
  RunResult r = Run("COPYSYS2HD \\DIAGS C:\\OUT");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Summary("COPYSYS2HD", 3, "7,055"));
  EXPECT_EQ(ReadFile(Local("OUT/B.TXT")), Pattern(5000, 2));

  std::filesystem::create_directories(Local("ROOT"));
  RunResult root = Run("COPYSYS2HD *.* C:\\ROOT");
  EXPECT_EQ(root.exitCode, 0);
  EXPECT_EQ(root.out, "README.TXT\nEMPTY.DAT\n" + Summary("COPYSYS2HD", 2, "3,000"));
  EXPECT_FALSE(FileExists(Local("ROOT/FIXTURE")));
}

// SYS:NAME names NAME in the current directory, so its copy must come from there too.
TEST_F(CopySys2HdTest, ADriveRelativeSourceStaysInTheCurrentDirectory) {
  // README.TXT lies in the root and not in DIAGS, so the last copy must find nothing; a shell that
  // took SYS: for the root would copy it. Prompt 0 is the CD, and the copies are outputs 1 to 3.
  RunResult r = Session("CD DIAGS\nCOPYSYS2HD SYS:A.TXT C:\\A.TXT\nCOPYSYS2HD SYS:*.EXE C:\\\nCOPYSYS2HD SYS:README.TXT\n");
  EXPECT_EQ(SessionOutput(r.out, 1), Summary("COPYSYS2HD", 1, "7"));
  EXPECT_EQ(SessionOutput(r.out, 2), "SYS:C.EXE\n" + Summary("COPYSYS2HD", 1, "2,048"));
  EXPECT_EQ(SessionOutput(r.out, 3), "[COPYSYS2HD] No Files Found.\n");
  EXPECT_EQ(ReadFile(Local("A.TXT")), "hello\r\n");
  EXPECT_EQ(ReadFile(Local("C.EXE")), Pattern(2048, 3));
}

// A missing or misspelt source gives one line and no summary; a bad target gives its message and a
// summary of 0 files. The codes 726, 733 and 712 are seen as 214, 221 and 200.
TEST_F(CopySys2HdTest, MissingSourcesAndBadTargets) {
  struct Case {
    std::string line;
    int code;
    std::string out;
  } cases[] = {
      {"COPYSYS2HD NOPE.TXT", Seen(726), "[COPYSYS2HD] No Files Found.\n"},
      {"COPYSYS2HD \\NOPE\\*.*", Seen(726), "[COPYSYS2HD] No Files Found.\n"},
      {"COPYSYS2HD \\DIAGS\\*.BAK", Seen(726), "[COPYSYS2HD] No Files Found.\n"},
      {"COPYSYS2HD SYS:A+B.TXT", Seen(733), "[COPYSYS2HD] Unexpected Character '+' Encountered: SYS:A+B.TXT\n"},
      {"COPYSYS2HD \\README.TXT C:\\NOPE\\X.TXT", Seen(712),
       "Unable To Create Local Target File: C:\\NOPE\\X.TXT\n" + Summary("COPYSYS2HD", 0, "0")},
      {"COPYSYS2HD \\README.TXT C:\\A;B", Seen(733),
       "Unexpected Character ';' Encountered: C:\\A;B\n" + Summary("COPYSYS2HD", 0, "0")},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.line);
    EXPECT_EQ(r.exitCode, c.code) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
  }
}

// ---- COPYHD2HD and COPYSYS2SYS --------------------------------------------------------------

class TwoSidedCopyTest : public CommandTest {
 protected:
  void SetUp() override {
    Use(Sample());
    WriteLocal("PKG/DATA.BIN", Pattern(2500, 20));
    WriteLocal("PKG/more.bin", Pattern(10, 21));
  }
  // Looks for working files named sysvolsh.* left in the working directory; the log shares that
  // prefix and may stay.
  bool TempLeft() const {
    for (const auto& e : std::filesystem::directory_iterator(run_.workDir())) {
      if (e.path().filename().string().rfind("sysvolsh.", 0) == 0 && e.path().extension() != ".log") return true;
    }
    return false;
  }
};

TEST_F(TwoSidedCopyTest, Hd2HdKeepsAFileCopiedOntoItselfAndCopiesTimes) {
  // A moment far in the past for both last access and last write, so that times taken from the
  // clock during the copy cannot pass for copied ones.
  struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Local("PKG/DATA.BIN").c_str(), old_times, 0), 0);
  // The same file by another spelling. Emptying the target before the source was read would lose
  // its 2500 bytes, which the content check at the end would show.
  RunResult self = Run("COPYHD2HD C:\\PKG\\DATA.BIN c:\\pkg\\data.bin");
  EXPECT_EQ(self.exitCode, 0);
  EXPECT_EQ(self.out, Summary("COPYHD2HD", 1, "2,500"));
  EXPECT_FALSE(TempLeft());

  std::filesystem::create_directories(Local("OUT"));
  RunResult r = Run("COPYHD2HD C:\\PKG\\*.BIN C:\\OUT");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "C:\\OUT\\DATA.BIN\nC:\\OUT\\more.bin\n" + Summary("COPYHD2HD", 2, "2,510"));
  EXPECT_EQ(ReadFile(Local("OUT/more.bin")), Pattern(10, 21));
  struct stat st;
  // The source was copied onto itself first, so that copy must have kept the old times as well.
  // stat reads metadata alone and leaves the access time as it is.
  ASSERT_EQ(stat(Local("OUT/DATA.BIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_FALSE(TempLeft());
  // Reading changes the last-access time, so the contents are looked at last.
  EXPECT_EQ(ReadFile(Local("PKG/DATA.BIN")), Pattern(2500, 20));
  EXPECT_EQ(ReadFile(Local("OUT/DATA.BIN")), Pattern(2500, 20));

  RunResult missing = Run("COPYHD2HD C:\\PKG\\NONE.BIN C:\\OUT");
  EXPECT_EQ(missing.exitCode, Seen(726));
  EXPECT_EQ(missing.out, "[COPYHD2HD] No Files Found.\n");
}

TEST_F(TwoSidedCopyTest, Sys2SysCopiesThroughATemporaryFile) {
  RunResult r = Run("COPYSYS2SYS \\DIAGS\\*.TXT \\");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\\DIAGS\\A.TXT\n\\DIAGS\\B.TXT\n" + Summary("COPYSYS2SYS", 2, "5,007"));
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\A.TXT"), "hello\r\n");
  EXPECT_EQ(Mcopy("\\B.TXT"), Pattern(5000, 2));
  EXPECT_FALSE(TempLeft());

  // Source and target are one entry: its 3000 bytes have to be read out before the entry is
  // replaced, or they would be lost.
  RunResult self = Run("COPYSYS2SYS \\README.TXT \\README.TXT");
  EXPECT_EQ(self.exitCode, 0);
  EXPECT_EQ(self.out, Summary("COPYSYS2SYS", 1, "3,000"));
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\README.TXT"), Pattern(3000, 4));

  RunResult renamed = Run("COPYSYS2SYS \\DIAGS\\C.EXE \\DIAGS\\D.EXE");
  EXPECT_EQ(renamed.exitCode, 0);
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\DIAGS\\D.EXE"), Pattern(2048, 3));
  EXPECT_FALSE(TempLeft());

  RunResult missing = Run("COPYSYS2SYS \\DIAGS\\*.BAK \\");
  EXPECT_EQ(missing.exitCode, Seen(726));
  EXPECT_EQ(missing.out, "[COPYSYS2SYS] No Files Found.\n");
}

// ---- COPY, LOG and APPENDFILE -------------------------------------------------------------

class TextCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    Fat16Volume v = Sample();
    v.AddDirectory("\\LOGS");
    Use(v);
  }
  bool AppendTempsLeft() const {
    return FileExists(Work("APPEND1.TMP")) || FileExists(Work("APPEND2.TMP"));
  }
};

TEST_F(TextCommandTest, CopyPointsToTheFourCommands) {
  const std::string text =
      "[COPY] INVALID Command. Try one of the following:\n"
      "   COPYHD2SYS FROMFILE [TOFILE]\n"
      "   COPYSYS2HD FROMFILE [TOFILE]\n"
      "   COPYHD2HD FROMFILE [TOFILE]\n"
      "   COPYSYS2SYS FROMFILE [TOFILE]\n\n";
  for (const char* line : {"COPY", "COPY A B", "copy a b c d e"}) {
    RunResult r = Run(line);
    EXPECT_EQ(r.exitCode, Seen(744)) << line;
    EXPECT_EQ(r.out, text) << line;
  }
}

TEST_F(TextCommandTest, LogCreatesThenAppendsWithALineEndBetween) {
  // Words splits this at blanks, so the shell gets three arguments with the quotes still in them
  // and must join them again before it strips the quotes.
  RunResult first = Run("LOG \\LOGS\\RUN.TXT \"Step 1 done\"");
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.out, "");
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\LOGS\\RUN.TXT"), "Step 1 done\r\n");
  RunResult second = Run("LOG \\LOGS\\RUN.TXT Step 2");
  EXPECT_EQ(second.exitCode, 0);
  ExpectFsckClean();
  // The file already ended in a line end and still gets another before the new text, which leaves
  // an empty line between the two entries.
  EXPECT_EQ(Mcopy("\\LOGS\\RUN.TXT"), "Step 1 done\r\n\r\nStep 2\r\n");
  EXPECT_FALSE(AppendTempsLeft());
}

TEST_F(TextCommandTest, LogTakesTheRawTextWithOptionalQuotes) {
  // Piped in as a session because Words, used by Run, would lose the double blank in the first
  // line. A quote at the start of the text comes off, and so does its partner at the end if there
  // is one; quotes further in stay. The text for A.TXT starts with a letter, so its quotes remain.
  RunResult r = Session(
      "LOG A.TXT say \"hi\"  there\n"
      "LOG B.TXT \"\"\n"
      "LOG C.TXT \"open quote\n"
      "LOG   D.TXT   \"inner \"quotes\" kept\"\n");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\A.TXT"), "say \"hi\"  there\r\n");
  EXPECT_EQ(Mcopy("\\B.TXT"), "\r\n");
  EXPECT_EQ(Mcopy("\\C.TXT"), "open quote\r\n");
  EXPECT_EQ(Mcopy("\\D.TXT"), "inner \"quotes\" kept\r\n");
}

TEST_F(TextCommandTest, AppendFileConvertsLineEndsAndKeepsLongLines) {
  std::string long_line(1000, 'L');
  WriteLocal("IN.TXT", "a\nb\r\nc\rd\n" + long_line);
  RunResult create = Run("APPENDFILE \\LOGS\\OUT.TXT C:\\IN.TXT");
  EXPECT_EQ(create.exitCode, 0) << create.out;
  EXPECT_EQ(create.out, "");
  ExpectFsckClean();
  // LF becomes CR LF, an existing CR LF is not doubled, the lone CR between c and d is left as
  // data, and the last line, which had no line end, gets none.
  EXPECT_EQ(Mcopy("\\LOGS\\OUT.TXT"), "a\r\nb\r\nc\rd\r\n" + long_line);
  RunResult again = Run("APPENDFILE sys:\\logs\\out.txt c:\\in.txt");
  EXPECT_EQ(again.exitCode, 0) << again.out;
  ExpectFsckClean();
  // A line end is again put before the appended text; as the old last line had none, it completes
  // that line here and leaves no empty one.
  EXPECT_EQ(Mcopy("\\LOGS\\OUT.TXT"), "a\r\nb\r\nc\rd\r\n" + long_line + "\r\n" + "a\r\nb\r\nc\rd\r\n" + long_line);
  EXPECT_FALSE(AppendTempsLeft());
}

TEST_F(TextCommandTest, RefusalsLeaveThePartitionAlone) {
  WriteLocal("IN.TXT", "text\n");
  std::vector<uint8_t> before = ReadBytes(image());
  // Order matters: the check of APPEND1.TMP at the end reads what the LOG case in last place left
  // behind. The codes 752, 718 and 746 are seen as 240, 206 and 234.
  struct Case {
    std::string line;
    int code;
    std::string out;
  } cases[] = {
      {"APPENDFILE \\LOGS\\*.TXT C:\\IN.TXT", Seen(752), "[APPENDFILE] Invalid Filename: \\LOGS\\*.TXT\n"},
      {"APPENDFILE \\NOPE\\X.TXT C:\\IN.TXT", Seen(718), "[APPENDFILE] Directory/Path Not Found: \\NOPE\\\n"},
      {"APPENDFILE \\README.TXT C:\\NONE.TXT", Seen(746), "[APPENDFILE] Unable To Locate Local File: C:\\NONE.TXT\n"},
      {"LOG RUN?.TXT text", Seen(752), "[LOG] Invalid Filename: RUN?.TXT\n"},
      {"LOG \\NOPE\\RUN.TXT text", Seen(718), "[LOG] Directory/Path Not Found: \\NOPE\\\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.line);
    EXPECT_EQ(r.exitCode, c.code) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
  }
  EXPECT_EQ(ReadBytes(image()), before);
  // LOG keeps its line file after a failure, until the next LOG starts.
  EXPECT_EQ(ReadFile(Work("APPEND1.TMP")), "text\n");
}

// ---- local helpers ------------------------------------------------------------------------------

TEST(LocalWildcard, DosPatternsIgnoreCase) {
  // The pairs fix these rules: *.* also matches a name without a dot, while *. matches README but
  // not readme.txt; ? stands for exactly one character, so a?.txt takes ab.txt but not a.txt; a
  // pattern without wildcards must cover the whole name, so README does not take readme.txt.
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"setup.exe", "*.EXE", true},     {"SETUP.EXE", "*.exe", true},   {"setup.exe", "*.*", true},
      {"README", "*.*", true},          {"README", "*", true},          {"README", "*.", true},
      {"readme.txt", "*.", false},      {"readme.txt", "README", false}, {"readme", "README", true},
      {"a.b.exe", "*.exe", true},       {"ab.txt", "a?.txt", true},     {"a.txt", "a?.txt", false},
      {"tool.exe", "t*l.e*", true},     {"tool.exe", "*XYZ*.*", false}, {"data.bin", "DATA.BIN", true},
      {".hidden", "*.*", true},         {"x", "?", true},               {"xy", "?", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::MatchesDosWildcard(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
  }
}

TEST(LocalCopy, CopyLocalHdFileReportsEachFailure) {
  auto Code = [](const Failure& failure, std::string* message) {
    *message = failure.message;
    return failure.code;
  };
  TempDir dir;
  WriteFile(dir.File("src"), Pattern(2345, 1));
  std::string message;
  uint32_t size = 0;
  EXPECT_EQ(Code(CopyLocalHDFile(dir.File("src"), dir.File("dst"), &size), &message), 0);
  EXPECT_EQ(message, "");
  EXPECT_EQ(size, 2345u);
  EXPECT_EQ(ReadFile(dir.File("dst")), Pattern(2345, 1));

  EXPECT_EQ(Code(CopyLocalHDFile(dir.File("none"), dir.File("dst2"), &size), &message), DISK_ERROR_LOCATING_FILE);
  EXPECT_EQ(message, "Unable To Open Input File: " + dir.File("none"));
  EXPECT_FALSE(FileExists(dir.File("dst2")));  // created first, removed again

  EXPECT_EQ(Code(CopyLocalHDFile(dir.File("src"), dir.File("no/dst"), &size), &message), DISK_ERROR_CREATING_FILE);
  EXPECT_EQ(message, "Unable To Create Output File: " + dir.File("no/dst"));

  // A folder as the source reads nothing: the target goes again.
  std::filesystem::create_directory(dir.File("folder"));
  EXPECT_EQ(Code(CopyLocalHDFile(dir.File("folder"), dir.File("dst3"), &size), &message), DISK_ERROR_LOCATING_FILE);
  EXPECT_FALSE(FileExists(dir.File("dst3")));
}

}  // namespace
}  // namespace fixture
