// The platform layer: DOS paths, the argument splitter, starting programs,
// the command interpreter, temporary files.
#include "platform/devices.h"
#include "platform/elevation.h"
#include "platform/files.h"
#include "platform/interpreter.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/system.h"
#include "test_util.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>

namespace {

using vxmp_test::ScopedEnv;
using vxmp_test::TempFolder;
namespace fs = std::filesystem;

// ---- argument splitting ----

struct SplitCase {
  // The raw command line, program name included. The expected words in args start with that name
  // as well, and an empty line gives no words at all.
  const char* line;
  std::vector<std::string> args;
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter. Without
// it, a struct like this one appears in messages as a dump of its bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.line; }

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, FollowsTheCRuntimeRules) { EXPECT_EQ(platform::SplitCommandLine(GetParam().line), GetParam().args); }

// Backslashes count only in front of a quote: each pair gives one, and an odd one left over makes
// the quote literal. So a\\\"b (three) becomes a\"b, while in a\\"b c" (two) the quote opens a
// quoted part and the result is a\b c. Inside quotes a doubled quote stands for one quote, and an
// unclosed quote runs to the end of the line. The first word, the program name, has simpler rules:
// in "a\"b c the backslash does not escape, so the quote closes, b is joined on and the word is
// a\b.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SplitTest,
    ::testing::Values(
        SplitCase{R"(.\UP\sysvolsh.exe /TDE IFEXISTS SYS:\DIAGS)", {R"(.\UP\sysvolsh.exe)", "/TDE", "IFEXISTS", R"(SYS:\DIAGS)"}},
        SplitCase{R"(imgforge.exe media.cfg CD -v"A05 x" -i"C:\out dir\d.iso")",
                  {"imgforge.exe", "media.cfg", "CD", "-vA05 x", R"(-iC:\out dir\d.iso)"}},
        SplitCase{R"(imgforge.exe media.cfg "Disk2" -v"A05")", {"imgforge.exe", "media.cfg", "Disk2", "-vA05"}},
        SplitCase{"p  \t a   b\t", {"p", "a", "b"}},
        SplitCase{R"(p a\b\c)", {"p", R"(a\b\c)"}},
        SplitCase{R"(p a\\\"b)", {"p", R"(a\"b)"}},
        SplitCase{R"(p a\\"b c")", {"p", R"(a\b c)"}},
        SplitCase{R"(p a\\\\"b")", {"p", R"(a\\b)"}},
        SplitCase{R"(p "a""b")", {"p", R"(a"b)"}},
        SplitCase{R"(p "" x)", {"p", "", "x"}},
        SplitCase{R"(p "open end)", {"p", "open end"}},
        SplitCase{R"(p \\")", {"p", R"(\)"}},
        SplitCase{R"("C:\Program Files\x.exe" arg)", {R"(C:\Program Files\x.exe)", "arg"}},
        SplitCase{R"("a\"b c)", {R"(a\b)", "c"}},
        SplitCase{"", {}}));

// ---- DOS paths ----

TEST(MapDosPath, DriveLettersAndRootRelativePathsMeanTheDriveRoot) {
  TempFolder folder;
  // The folder named here is not created, so the expected paths must come out of the text alone,
  // without files to match against.
  ScopedEnv root("DRIVE_ROOT", (folder.Path() / "root").string());
  std::string r = (folder.Path() / "root").string();
  EXPECT_EQ(platform::MapDosPath(R"(C:\UP\x.txt)"), r + "/UP/x.txt");
  // The lower-case drive letter means the same root, the doubled backslash counts as one and the
  // trailing one is dropped.
  EXPECT_EQ(platform::MapDosPath(R"(c:\UP\\DIAGS\)"), r + "/UP/DIAGS");
  EXPECT_EQ(platform::MapDosPath(R"(\UPDEBUG)"), r + "/UPDEBUG");
  // Parent steps stop at the drive root: both ".." are used up there, and etc\passwd is looked for
  // below it, not in the system's own /etc.
  EXPECT_EQ(platform::MapDosPath(R"(C:\..\..\etc\passwd)"), r + "/etc/passwd");
  // A path without a drive or leading backslash stays relative to the working directory; just the
  // ".\" goes.
  EXPECT_EQ(platform::MapDosPath(R"(.\UP\sysvolsh.exe)"), "UP/sysvolsh.exe");
  // A leading forward slash marks a native path, which is passed through. With a leading
  // backslash, as in \UPDEBUG above, it would land under the drive root.
  EXPECT_EQ(platform::MapDosPath("/usr/bin"), "/usr/bin");
}

TEST(MapDosPath, DriveRootFileWhenTheVariableIsUnset) {
  TempFolder folder;
  ScopedEnv none("DRIVE_ROOT", "");
  EXPECT_EQ(platform::DriveRoot(), "/");
  folder.Write("drive.root", "/srv/drive\r\nsecond line\n");
  // The first line of drive.root counts, without its carriage return. The call before gave "/", so
  // the file must be looked up again on each call; a remembered answer would fail here.
  EXPECT_EQ(platform::DriveRoot(), "/srv/drive");
  EXPECT_EQ(platform::MapDosPath(R"(C:\UP)"), "/srv/drive/UP");
}

TEST(MapDosPath, NamesResolveWithoutRegardToCase) {
  TempFolder folder;
  folder.Write("media.cfg", "x");
  folder.Write("Diags/VornDiag.ini", "x");
  // Two names that differ in case alone need a case-sensitive file system under the temporary
  // folder.
  folder.Write("twin/File", "1");
  folder.Write("twin/FILE", "2");
  EXPECT_EQ(platform::MapDosPath("MEDIA.CFG"), "media.cfg");
  EXPECT_EQ(platform::MapDosPath(R"(DIAGS\VORNDIAG.INI)"), "Diags/VornDiag.ini");
  EXPECT_EQ(platform::MapDosPath(R"(twin\FILE)"), "twin/FILE");   // the exact name wins
  EXPECT_EQ(platform::MapDosPath(R"(twin\file)"), "twin/file");   // two candidates: none taken
  EXPECT_EQ(platform::MapDosPath(R"(NEW\Name.TXT)"), "NEW/Name.TXT");  // created names keep their case
  // A contained path may use ".." as long as it does not climb above its start: ..\secret does and
  // yields no value, while a\..\b comes back to the start and gives b. The folder a need not
  // exist, as the steps are resolved in the text.
  EXPECT_FALSE(platform::MapContainedPath(R"(..\secret)").has_value());
  EXPECT_EQ(platform::MapContainedPath(R"(a\..\b)").value(), "b");
}

TEST(TextFile, ReadsLinesLikeFgetsInTextMode) {
  TempFolder folder;
  // Covers a CR LF pair, which must read as one newline, a lone CR, which must stay, lines longer
  // than the buffer and a last line without a newline.
  folder.Write("t.txt", "ab\r\ncd\rx\nlonger line\nend");
  platform::TextFile file;
  ASSERT_TRUE(file.OpenRead("T.TXT"));
  // Like fgets, a read keeps one place for the terminator, so five bytes take four characters.
  // "cd\rx" fills them and its newline comes as a read of its own; "longer line" comes as "long",
  // "er l" and "ine\n".
  std::array<char, 5> buffer;
  std::vector<std::string> lines;
  while (auto n = file.ReadLine(buffer)) lines.emplace_back(buffer.data(), *n);
  EXPECT_EQ(lines, (std::vector<std::string>{"ab\n", "cd\rx", "\n", "long", "er l", "ine\n", "end"}));
}

TEST(TempFile, CreatesDistinctDpFilesExclusively) {
  TempFolder folder;
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    std::optional<std::string> name = platform::CreateTempFile(".", "~DP");
    ASSERT_TRUE(name.has_value());
    // 2 for the ".\" prefix, 3 for "~DP", 4 digits and 4 for ".TMP" make 13.
    ASSERT_EQ(name->size(), 13u) << *name;  // .\~DPXXXX.TMP
    EXPECT_EQ(name->substr(0, 5), ".\\~DP");
    // The search starts behind ".\~DP" and must stop at index 9, the dot: positions 5 to 8 are
    // then upper-case hexadecimal digits.
    EXPECT_EQ(name->find_first_not_of("0123456789ABCDEF", 5), 9u) << *name;
    EXPECT_EQ(name->substr(9), ".TMP");
    // The file must already exist and be empty, since creating it is what reserves the name.
    EXPECT_EQ(folder.Read(name->substr(2)), "");
    names.insert(*name);
  }
  EXPECT_EQ(names.size(), 3u);
  // Without write permission on the folder no file can be created in it. Root is not held back by
  // these mode bits, hence the condition around the checks that follow.
  fs::permissions(folder.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  if (!platform::IsEffectiveRoot()) {
    EXPECT_FALSE(platform::CreateTempFile(".", "~DP").has_value());
    EXPECT_EQ(platform::GetLastSystemError(), unsigned(EACCES));
  }
}

TEST(PageBuffer, AllocatesZeroedPagesAndReleasesOnce) {
  platform::PageBuffer buffer;
  ASSERT_TRUE(buffer.Allocate(8192));
  ASSERT_EQ(buffer.Bytes().size(), 8192u);
  // The last byte stands for the whole buffer: it is there and reads as zero before anything was
  // written.
  EXPECT_EQ(buffer.Bytes()[8191], '\0');
  buffer.Bytes()[0] = 'x';
  EXPECT_TRUE(buffer.Release());
  EXPECT_TRUE(buffer.Bytes().empty());
  // A second release has nothing left to free and still reports success, so callers may release
  // without keeping track.
  EXPECT_TRUE(buffer.Release());
}

TEST(LocalFiles, DirectoriesDeletionAndAppending) {
  TempFolder folder;
  // The temporary folder is both the working directory and the drive root here, so C:\UP and UP
  // name the same folder.
  ScopedEnv root("DRIVE_ROOT", folder.Path().string());
  EXPECT_FALSE(platform::IsDirectory(R"(C:\UP)"));
  EXPECT_TRUE(platform::CreateLocalDirectory(R"(C:\UP)"));
  EXPECT_TRUE(platform::IsDirectory(R"(c:\up)"));
  EXPECT_FALSE(platform::CreateLocalDirectory(R"(C:\UP)"));
  // Creating a folder that exists is a failure, and the reason stays readable through the last
  // system error.
  EXPECT_EQ(platform::GetLastSystemError(), unsigned(EEXIST));
  platform::TextFile log;
  ASSERT_TRUE(log.OpenAppend("vxmp.log"));
  EXPECT_TRUE(log.Write(".\\UP\\sysvolsh.exe /TDE MD \\Diags\n"));
  EXPECT_TRUE(log.Close());
  // The upper-case name must resolve to the vxmp.log written above. If it made a second file, the
  // combined content expected below would not be found.
  ASSERT_TRUE(log.OpenAppend("VXMP.LOG"));
  EXPECT_TRUE(log.Write("second\n"));
  EXPECT_TRUE(log.Close());
  EXPECT_EQ(folder.Read("vxmp.log"), ".\\UP\\sysvolsh.exe /TDE MD \\Diags\nsecond\n");
  EXPECT_TRUE(platform::DeleteLocalFile(R"(.\VXMP.LOG)"));
  EXPECT_FALSE(platform::PathExists("vxmp.log"));
  EXPECT_FALSE(platform::DeleteLocalFile("vxmp.log"));
  EXPECT_EQ(platform::GetLastSystemError(), unsigned(ENOENT));
}

TEST(DeviceWatcher, ReportsArrivalsAndRemovalsUnderTheSystemRoot) {
  TempFolder folder;
  // The watcher needs the device folder in place before it starts; the end of this test shows
  // Start failing without it.
  fs::create_directories(folder.Path() / "dev");
  ScopedEnv sysroot("VXMP_SYSROOT", folder.Path().string());
  // The callback runs on another thread while this one waits, so both touch the list of events
  // under this lock alone.
  std::mutex m;
  std::condition_variable cv;
  std::vector<bool> seen;
  // Declared after the lock, the condition and the list, so that it is destroyed before them: its
  // callback refers to all three.
  platform::DeviceWatcher watcher;
  ASSERT_TRUE(watcher.Start([&](bool arrival) {
    std::lock_guard lock(m);
    seen.push_back(arrival);
    cv.notify_all();
  }));
  folder.Write("dev/sdb.desc", "");  // a simulated drive's side files are no devices
  folder.Write("dev/sdb", "");
  folder.Write("dev/sdb.log", "");
  fs::remove(folder.Path() / "dev/sdb.log");
  // The device goes last on purpose. Its removal ends the wait below, and an event wrongly
  // reported for a side file would by then stand in front of it and spoil the comparison.
  fs::remove(folder.Path() / "dev/sdb");
  std::unique_lock lock(m);
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= 2; }));
  // Five changes were made in the folder, but just two concern the device itself: one arrival,
  // then one removal.
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  // Stop is called without the lock. A callback waiting for the lock could otherwise block a Stop
  // that waits for the callback.
  lock.unlock();
  watcher.Stop();
  ScopedEnv none("VXMP_SYSROOT", (folder.Path() / "missing").string());
  EXPECT_FALSE(watcher.Start([](bool) {}));
}

// ---- starting programs ----

class ProcessTest : public ::testing::Test {
 protected:
  // A stand-in child that records its arguments, environment and folder.
  void WriteChild(const std::string& name, const std::string& tail = "exit 0") {
    // The script writes one argument per line, then its environment and its folder, to files whose
    // path starts with OLDPWD_OUT, which each test must pass in. The tools are called by full path
    // because the tests start the child with no PATH. The tail runs last, so the records exist
    // even when it ends the child by a signal.
    folder_.Write(name,
                  "#!/bin/sh\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OLDPWD_OUT\"args.txt\n"
                  "/usr/bin/env > \"$OLDPWD_OUT\"env.txt\n"
                  "/bin/pwd > \"$OLDPWD_OUT\"pwd.txt\n" +
                      tail + "\n");
    fs::permissions(folder_.Path() / name, fs::perms::owner_all);
  }
  // The trailing slash is needed: the script puts its file names straight behind this value.
  std::string Out() const { return folder_.Path().string() + "/"; }
  TempFolder folder_;
};

TEST_F(ProcessTest, ExactEnvironmentArgumentsAndWorkingDirectory) {
  WriteChild("UP/sysvolsh");
  fs::create_directories(folder_.Path() / "work");
  // The command line says sysvolsh.exe, but the file on disk has no extension: Start must find the
  // program without it. The relative path counts from the caller's folder, not from the child's
  // working directory, which holds no UP folder.
  platform::StartInfo info;
  info.commandLine = R"(.\UP\sysvolsh.exe /TDE COPYHD2SYS "a b" \DIAGS)";
  info.environment = {"LOGALL=NUL", "OLDPWD_OUT=" + Out()};
  info.workingDirectory = (folder_.Path() / "work").string();
  std::optional<platform::Process> child = platform::Process::Start(info);
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->Wait(), 0u);
  // The program name is not among the script's arguments, the quotes are gone and "a b" has stayed
  // one argument.
  EXPECT_EQ(folder_.Read("args.txt"), "/TDE\nCOPYHD2SYS\na b\n\\DIAGS\n");
  std::string env = folder_.Read("env.txt");
  EXPECT_NE(env.find("LOGALL=NUL\n"), std::string::npos) << env;
  // Each name is looked for at the start of a line, both after a newline and at the very beginning
  // of the output. The whole environment is not compared, as a shell may add entries of its own,
  // such as PWD.
  for (const char* inherited : {"HOME=", "PATH=", "USER="}) {
    EXPECT_EQ(env.find(std::string("\n") + inherited), std::string::npos) << env;
    EXPECT_NE(env.rfind(inherited, 0), 0u) << env;
  }
  EXPECT_EQ(folder_.Read("pwd.txt"), (folder_.Path() / "work").string() + "\n");
}

TEST_F(ProcessTest, ExitCodesAndSignals) {
  WriteChild("three", "exit 3");
  WriteChild("big", "exit 254");
  WriteChild("crash", "kill -SEGV $$");
  struct Case {
    const char* program;
    unsigned code;
  };
  // An ordinary exit code comes back as it is. Death by a signal is reported as 0xC0000000 plus
  // its number, so a segmentation fault, signal 11, gives 0xC000000B and cannot be mistaken for an
  // exit code, which ends at 255.
  for (Case c : {Case{"three", 3}, Case{"big", 254}, Case{"crash", 0xC0000000u + 11}}) {
    platform::StartInfo info;
    info.commandLine = std::string(c.program) + ".exe";
    info.environment = {"OLDPWD_OUT=" + Out()};
    std::optional<platform::Process> child = platform::Process::Start(info);
    ASSERT_TRUE(child.has_value()) << c.program;
    EXPECT_EQ(child->Wait(), c.code) << c.program;
  }
}

TEST_F(ProcessTest, ApplicationNameAndMissingProgram) {
  WriteChild("tool");
  platform::StartInfo info;
  // When an application is given, it decides what is started, and the first word of the command
  // line is no more than the name the program is called by. TOOL.EXE must find the file "tool",
  // without regard to case or extension.
  info.application = R"(.\TOOL.EXE)";
  info.commandLine = "imgforge.exe media.cfg HDD";
  info.environment = {"OLDPWD_OUT=" + Out()};
  std::optional<platform::Process> child = platform::Process::Start(info);
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->Wait(), 0u);
  EXPECT_EQ(folder_.Read("args.txt"), "media.cfg\nHDD\n");

  info.application = R"(.\imgforge.exe)";
  // Cleared first, so that the error read below can come from this Start alone. A missing program
  // makes Start itself fail; there is no child with an error code to wait for.
  platform::SetLastSystemError(0);
  EXPECT_FALSE(platform::Process::Start(info).has_value());
  EXPECT_EQ(platform::GetLastSystemError(), unsigned(ENOENT));
}

// ---- the command interpreter ----

struct InterpreterCase {
  const char* name;
  // The keys are paths below the test's temporary folder: "root/" is the drive, "pkg/" the package
  // folder, and a bare name such as secret.txt lies beside both. A key that ends in a slash makes
  // a folder, and its content is ignored.
  std::map<std::string, std::string> files;  // "root/..." under the drive root, else in the package folder
  const char* command;
  int exitCode;
  // The content "<dir>" asks for existence alone; other contents must match exactly.
  std::map<std::string, std::string> expect;  // file -> content after the command
  std::vector<std::string> gone;               // files that must not exist afterwards
};

void PrintTo(const InterpreterCase& c, std::ostream* os) { *os << c.name; }

class InterpreterTest : public ::testing::TestWithParam<InterpreterCase> {};

TEST_P(InterpreterTest, RunsTheCommandLikeCmd) {
  const InterpreterCase& c = GetParam();
  TempFolder folder;
  // Both folders are made up front, so a case need not list files in either of them.
  fs::create_directories(folder.Path() / "root");
  fs::create_directories(folder.Path() / "pkg");
  ScopedEnv root("DRIVE_ROOT", (folder.Path() / "root").string());
  for (auto& [name, content] : c.files) {
    if (name.back() == '/') {
      fs::create_directories(folder.Path() / name);
    } else {
      folder.Write(name, content);
    }
  }
  // Relative names in the commands count from the package folder, so ..\secret.txt points at a
  // file that exists but lies outside it.
  fs::current_path(folder.Path() / "pkg");
  EXPECT_EQ(platform::RunInterpreter(c.command), c.exitCode);
  for (auto& [name, content] : c.expect) {
    EXPECT_TRUE(folder.Exists(name)) << name;
    if (content != "<dir>") {
      EXPECT_EQ(folder.Read(name), content) << name;
    }
  }
  for (const std::string& name : c.gone) EXPECT_FALSE(folder.Exists(name)) << name;
}

// The tree the cases start from; one that needs more or less changes a copy of it in a lambda.
// There is no UP in the package folder, which is why copying to UP\oldver.ini fails until a case
// adds that folder.
const std::map<std::string, std::string> kUp = {
    {"root/UP/", ""}, {"root/UP/DIAGS/OLD.EXE", "old"}, {"root/UP/DIAGS/VornDiag.ini", "[DiagVersion]\nA1\n"},
    {"root/UP/DIAGS/KEEP.TXT", "keep"}, {"root/UP/ROOT.TXT", "r"}, {"pkg/DIAGS/A.EXE", "a"}, {"pkg/DIAGS/B.DAT", "b"},
    {"pkg/vxmp.log", "log1\n"}, {"pkg/sysvolsh.log", "log2\n"}};

// Copying a folder takes the files directly in it: if C:\SNAP is missing they are joined into a
// file of that name, if it is a folder they land inside, without subfolders. For
// vxmp.log+sysvolsh.log to vxmp.log the target must not be emptied first, as it is also a source;
// with the second source missing it keeps its content and the result is 1. Deleting *.* without
// the quiet switch removes nothing, yet gives 0, as does deleting a missing file. MD creates
// missing parent folders.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, InterpreterTest,
    ::testing::Values(
        InterpreterCase{"CopyFileToFolder", kUp, R"(copy DIAGS\A.EXE C:\UP)", 0, {{"root/UP/A.EXE", "a"}}, {}},
        InterpreterCase{"CopyWildcardToSubfolder", kUp, R"(copy DIAGS\*.* C:\UP\DIAGS)", 0,
                        {{"root/UP/DIAGS/A.EXE", "a"}, {"root/UP/DIAGS/B.DAT", "b"}, {"root/UP/DIAGS/OLD.EXE", "old"}}, {}},
        InterpreterCase{"CopyToNamedFile", kUp, R"(copy DIAGS\A.EXE C:\UP\DIAGS\NEW.EXE)", 0,
                        {{"root/UP/DIAGS/NEW.EXE", "a"}}, {}},
        InterpreterCase{"CopyIgnoresCase", kUp, R"(copy diags\a.exe c:\up\diags)", 0, {{"root/UP/DIAGS/A.EXE", "a"}}, {}},
        InterpreterCase{"CopyMissingSourceGives1", kUp, R"(copy DIAGS\NONE.EXE C:\UP)", 1, {}, {"root/UP/NONE.EXE"}},
        InterpreterCase{"CopyFolderTakesItsFiles", kUp, R"(copy C:\UP C:\SNAP)", 0, {{"root/SNAP", "r"}}, {}},
        InterpreterCase{"CopyFolderIntoFolder", [] { auto f = kUp; f["root/SNAP/"] = ""; return f; }(),
                        R"(copy C:\UP C:\SNAP)", 0, {{"root/SNAP/ROOT.TXT", "r"}}, {"root/SNAP/DIAGS"}},
        InterpreterCase{"CopyOldVersionOffTheEmulation", kUp, R"(copy C:\UP\\DIAGS\VornDiag.ini UP\oldver.ini)", 1, {},
                        {"pkg/UP/oldver.ini"}},
        InterpreterCase{"CopyDoubledBackslashes", [] { auto f = kUp; f["pkg/UP/"] = ""; return f; }(),
                        R"(copy C:\UP\\DIAGS\VornDiag.ini UP\oldver.ini)", 0,
                        {{"pkg/UP/oldver.ini", "[DiagVersion]\nA1\n"}}, {}},
        InterpreterCase{"CopyAppendsWhenTargetIsFirstSource", kUp, "COPY vxmp.log+sysvolsh.log vxmp.log", 0,
                        {{"pkg/vxmp.log", "log1\nlog2\n"}, {"pkg/sysvolsh.log", "log2\n"}}, {}},
        InterpreterCase{"CopyAppendWithMissingSecondGives1", [] { auto f = kUp; f.erase("pkg/sysvolsh.log"); return f; }(),
                        "COPY vxmp.log+sysvolsh.log vxmp.log", 1, {{"pkg/vxmp.log", "log1\n"}}, {}},
        InterpreterCase{"CopyConcatenatesIntoNewFile", kUp, R"(copy DIAGS\A.EXE + DIAGS\B.DAT both.bin)", 0,
                        {{"pkg/both.bin", "ab"}}, {}},
        InterpreterCase{"CopyOntoItselfGives1", kUp, R"(copy DIAGS\A.EXE DIAGS\a.exe)", 1, {{"pkg/DIAGS/A.EXE", "a"}}, {}},
        InterpreterCase{"CopyStaysUnderTheWorkingDirectory", [] { auto f = kUp; f["secret.txt"] = "s"; return f; }(),
                        R"(copy ..\secret.txt C:\UP)", 1, {}, {"root/UP/secret.txt"}},
        InterpreterCase{"CopyAboveTheDriveRootStaysInIt", [] { auto f = kUp; f["outside.txt"] = "o"; return f; }(),
                        R"(copy C:\..\outside.txt C:\UP)", 1, {}, {"root/UP/outside.txt"}},
        InterpreterCase{"CopyPrefixWildcardOfEmulation", [] { auto f = kUp; f["root/UPNOTE.TXT"] = "n"; f["root/SNAP/"] = ""; return f; }(),
                        R"(copy C:\UP*.* C:\SNAP)", 0, {{"root/SNAP/UPNOTE.TXT", "n"}}, {"root/SNAP/ROOT.TXT"}},
        InterpreterCase{"DelFile", kUp, R"(del C:\UP\\DIAGS\OLD.EXE)", 0, {{"root/UP/DIAGS/KEEP.TXT", "keep"}},
                        {"root/UP/DIAGS/OLD.EXE"}},
        InterpreterCase{"DelMissingFileGives0", kUp, R"(del C:\UP\\DIAGS\NONE.EXE)", 0, {}, {}},
        InterpreterCase{"DelWildcardIgnoresCase", kUp, R"(del C:\UP\diags\*.exe)", 0, {{"root/UP/DIAGS/KEEP.TXT", "keep"}},
                        {"root/UP/DIAGS/OLD.EXE"}},
        InterpreterCase{"DelQuietAll", kUp, R"(del -Q C:\UP\\DIAGS\*.*)", 0, {{"root/UP/DIAGS", "<dir>"}},
                        {"root/UP/DIAGS/OLD.EXE", "root/UP/DIAGS/KEEP.TXT"}},
        InterpreterCase{"DelAllWithoutQuietAsksNobody", kUp, R"(del C:\UP\DIAGS\*.*)", 0,
                        {{"root/UP/DIAGS/OLD.EXE", "old"}}, {}},
        InterpreterCase{"DelRecursiveKeepsFolders", kUp, R"(DEL C:\UP\*.* /f /s /q)", 0,
                        {{"root/UP/DIAGS", "<dir>"}}, {"root/UP/ROOT.TXT", "root/UP/DIAGS/OLD.EXE"}},
        InterpreterCase{"MdNewFolder", kUp, R"(MD C:\UPDEBUG\BEFORE\DIAGS)", 0, {{"root/UPDEBUG/BEFORE/DIAGS", "<dir>"}}, {}},
        InterpreterCase{"MdExistingFolderGives1", kUp, R"(md C:\UP\DIAGS)", 1, {{"root/UP/DIAGS", "<dir>"}}, {}},
        InterpreterCase{"MdKeepsTheGivenCase", kUp, R"(MD C:\UP\Diags2)", 0, {{"root/UP/Diags2", "<dir>"}}, {}},
        InterpreterCase{"UnknownCommandGives1", kUp, R"(dir C:\UP)", 1, {}, {}},
        InterpreterCase{"EmptyCommandGives1", kUp, "", 1, {}, {}}),
    [](const ::testing::TestParamInfo<InterpreterCase>& info) { return std::string(info.param.name); });

TEST(Interpreter, DelLeavesReadOnlyFilesWithoutForce) {
  TempFolder folder;
  ScopedEnv root("DRIVE_ROOT", folder.Path().string());
  folder.Write("UP/RO.TXT", "ro");
  // On Linux deleting a file depends on its folder's permissions, not its own, so the interpreter
  // has to look at the missing write permission itself to keep the file.
  fs::permissions(folder.Path() / "UP/RO.TXT", fs::perms::owner_read);
  // The exit code is 0 although the file stays, so a caller cannot tell from it whether anything
  // was deleted.
  EXPECT_EQ(platform::RunInterpreter(R"(del C:\UP\RO.TXT)"), 0);
  EXPECT_TRUE(folder.Exists("UP/RO.TXT"));
  EXPECT_EQ(platform::RunInterpreter(R"(del /f C:\UP\RO.TXT)"), 0);
  EXPECT_FALSE(folder.Exists("UP/RO.TXT"));
}

TEST(Interpreter, CopyKeepsTheModificationTime) {
  TempFolder folder;
  ScopedEnv root("DRIVE_ROOT", folder.Path().string());
  folder.Write("src.txt", "x");
  // Two days back, so that the time of the copying itself cannot pass for a kept one.
  auto when = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(folder.Path() / "src.txt", when);
  ASSERT_EQ(platform::RunInterpreter(R"(copy src.txt C:\dst.txt)"), 0);
  EXPECT_EQ(fs::last_write_time(folder.Path() / "dst.txt"), when);
}

// Links planted in the package folder or C:\UP are never followed: not read
// as a source, not written through as a target, not taken for a folder.
TEST(Interpreter, LinksAreNeverFollowed) {
  TempFolder folder;
  ScopedEnv root("DRIVE_ROOT", folder.Path().string());
  folder.Write("secret", "secret");
  folder.Write("victim", "keep");
  folder.Write("UP/OLD.TXT", "old");
  fs::create_directories(folder.Path() / "elsewhere");
  fs::create_symlink(folder.Path() / "secret", folder.Path() / "UP/LINK.TXT");
  fs::create_symlink(folder.Path() / "victim", folder.Path() / "log.txt");
  fs::create_directory_symlink(folder.Path() / "elsewhere", folder.Path() / "UP/LINKED");
  EXPECT_EQ(platform::RunInterpreter(R"(copy C:\UP\LINK.TXT C:\out.txt)"), 1);  // no source
  EXPECT_FALSE(folder.Exists("out.txt"));
  // The target is a file, so every match is joined into it. OLD.TXT alone gives "old"; a followed
  // link would add "secret" to it.
  EXPECT_EQ(platform::RunInterpreter(R"(copy C:\UP\*.* C:\all.txt)"), 0);  // the link is no match
  EXPECT_EQ(folder.Read("all.txt"), "old");
  EXPECT_EQ(platform::RunInterpreter(R"(copy C:\UP\OLD.TXT C:\log.txt)"), 1);  // no target through it
  // The exit code is not enough here: the file behind the link must also still have its content.
  EXPECT_EQ(folder.Read("victim"), "keep");
  EXPECT_EQ(platform::RunInterpreter(R"(copy C:\UP\OLD.TXT C:\UP\LINKED\)"), 1);  // no folder
  EXPECT_FALSE(fs::exists(folder.Path() / "elsewhere/OLD.TXT"));
}

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool match;
};

void PrintTo(const WildcardCase& c, std::ostream* os) { *os << c.pattern << " ~ " << c.name; }

class WildcardTest : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(WildcardTest, DosRules) {
  EXPECT_EQ(platform::MatchDosWildcard(GetParam().pattern, GetParam().name), GetParam().match)
      << GetParam().pattern << " " << GetParam().name;
}

// A pattern must cover the whole name, so *.exe does not match a.exe.bak. The pattern *.* also
// takes names without a dot, as README shows, and a question mark stands for exactly one
// character: A?.TXT matches ab.txt but not a.txt. Names that start with a dot are not special.
INSTANTIATE_TEST_SUITE_P(Patterns, WildcardTest,
                         ::testing::Values(WildcardCase{"*.*", "README", true}, WildcardCase{"*.*", "a.b.c", true},
                                           WildcardCase{"*.exe", "A.EXE", true}, WildcardCase{"*.exe", "a.exe.bak", false},
                                           WildcardCase{"A?.TXT", "ab.txt", true}, WildcardCase{"A?.TXT", "a.txt", false},
                                           WildcardCase{"UP*.*", "UPNOTE", true}, WildcardCase{"UP*.*", "XUP.TXT", false},
                                           WildcardCase{"*", ".hidden", true}, WildcardCase{"a*b*c", "aXbYbZc", true}));

// ---- running as root through pkexec ----

TEST(Pkexec, ThePolicyMustNameTheProgramAndKeepTheDisplay) {
  TempFolder folder;
  // Builds a policy with a single action, in which only the program's path and the display setting
  // vary, so a refusal can be traced to one of them.
  auto policy = [](const std::string& path, const std::string& gui) {
    return "<policyconfig><action id=\"org.diagmedia.vxmp\">\n"
           "    <annotate key=\"org.freedesktop.policykit.exec.path\">" + path + "</annotate>\n"
           "    <annotate key=\"org.freedesktop.policykit.exec.allow_gui\">" + gui + "</annotate>\n"
           "</action></policyconfig>\n";
  };
  // The vxmp2 case rules out a comparison by prefix. The last case is a valid policy followed by
  // 70000 spaces, so its size is the only thing that can have it refused.
  struct Case {
    const char* name;
    std::string text;
    bool runs;
  } cases[] = {
      {"ours", policy("/usr/lib/diagmedia/vxmp", "true"), true},
      {"another program", policy("/opt/other/vxmp", "true"), false},
      {"a longer path", policy("/usr/lib/diagmedia/vxmp2", "true"), false},
      {"display cleared", policy("/usr/lib/diagmedia/vxmp", "false"), false},
      {"too large to be ours", policy("/usr/lib/diagmedia/vxmp", "true") + std::string(70000, ' '), false},
  };
  for (const Case& c : cases) {
    folder.Write("a.policy", c.text);
    EXPECT_EQ(platform::PolicyRunsProgram((folder.Path() / "a.policy").string(), "/usr/lib/diagmedia/vxmp"), c.runs)
        << c.name;
  }
  EXPECT_FALSE(platform::PolicyRunsProgram((folder.Path() / "missing.policy").string(), "/usr/lib/diagmedia/vxmp"));
  // The content is that of the accepted case, so the refusal that follows is due to the link and
  // not to the text. A missing file and a folder are likewise a plain "no", not an error.
  folder.Write("real.policy", policy("/usr/lib/diagmedia/vxmp", "true"));
  fs::create_symlink(folder.Path() / "real.policy", folder.Path() / "link.policy");
  EXPECT_FALSE(platform::PolicyRunsProgram((folder.Path() / "link.policy").string(), "/usr/lib/diagmedia/vxmp"));
  fs::create_directory(folder.Path() / "dir.policy");
  EXPECT_FALSE(platform::PolicyRunsProgram((folder.Path() / "dir.policy").string(), "/usr/lib/diagmedia/vxmp"));
}

TEST(Pkexec, EnvironmentNamesTheDisplayKeyRootWouldNotFind) {
  TempFolder home;
  ScopedEnv homeVar("HOME", home.Path().string());
  // Kept as a copy, because the pointer from getenv need not stay valid once the environment is
  // changed. The test both removes and sets the variable, and puts the old state back at the end.
  std::optional<std::string> saved;
  if (const char* old = std::getenv("XAUTHORITY")) saved = old;
  auto has = [](const std::vector<std::string>& env, const std::string& entry) {
    return std::find(env.begin(), env.end(), entry) != env.end();
  };
  unsetenv("XAUTHORITY");
  // The entry expected when the variable is unset: the key file in the home folder, named in full
  // because root's own home would lead elsewhere.
  std::string key = "XAUTHORITY=" + (home.Path() / ".Xauthority").string();
  EXPECT_FALSE(has(platform::EnvironmentForPkexec(), key)) << "no key file, nothing to name";
  home.Write(".Xauthority", "cookie");
  std::vector<std::string> env = platform::EnvironmentForPkexec();
  EXPECT_TRUE(has(env, key));
  EXPECT_TRUE(has(env, "HOME=" + home.Path().string())) << "our own environment goes along";
  setenv("XAUTHORITY", "/run/user/1000/xauth_abc", 1);
  env = platform::EnvironmentForPkexec();
  // A value that is already set wins over the file in the home folder, and it is passed on as it
  // stands.
  EXPECT_TRUE(has(env, "XAUTHORITY=/run/user/1000/xauth_abc"));
  EXPECT_FALSE(has(env, key));
  // A variable that was unset before must be removed again; setting it to an empty value would not
  // be the same state.
  if (saved) {
    setenv("XAUTHORITY", saved->c_str(), 1);
  } else {
    unsetenv("XAUTHORITY");
  }
}

}  // namespace
