// The configuration readers and helpers: media.cfg / Version.txt lookups,
// VornDiag.ini, bounded formatting, error reports, run modes.
#include "app/common.h"
#include "app/runmodes.h"
#include "platform/system.h"
#include "test_util.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

using vxmp_test::HeadlessFixture;
using vxmp_test::TempFolder;

// One row of the lookup table: the file's content, the arguments for GetConfigValue and what it
// should give back.
struct LookupCase {
  const char* name;
  std::string file;
  // Without a value the whole file is searched. An empty string is something else: it limits the
  // search to the lines before the first header.
  std::optional<std::string> section;
  std::string key;
  // True lets the key match the start of a longer name, as "OEM Ver" does for "OEM Version".
  bool prefix;
  // Counts the terminator, so 5 leaves room for "abcd". 0 asks just whether the line exists, and
  // no value is passed.
  size_t valueSize;
  bool continuation;
  bool found;
  // Compared only for rows that are found and have a size.
  std::string value;
};

// Lets a failing row be reported by its name.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, FindsWhatTheFileSays) {
  const LookupCase& c = GetParam();
  // The lookup gives a bare file name, so the folder must exist before the call and stay in scope
  // during it.
  TempFolder folder;
  folder.Write("media.cfg", c.file);
  // A found but empty value has to replace this text, so a lookup that forgets to write its result
  // fails the EmptyValueIsFound row.
  std::string value = "untouched";
  std::optional<std::string_view> section;
  // The view points into the test parameter, which outlives the call. An absent section stays
  // absent and doesn't turn into an empty one.
  if (c.section) section = *c.section;
  bool found = app::GetConfigValue("media.cfg", section, c.key, c.prefix, c.valueSize ? &value : nullptr,
                                   c.valueSize, {}, c.continuation);
  EXPECT_EQ(found, c.found);
  if (c.valueSize && c.found) {
    EXPECT_EQ(value, c.value);
  }
}

// A line is read in pieces of at most 8,191 characters. With exactly that many in front, "Key=val"
// begins the next piece and is found as a line of its own; one more or one fewer would shift the
// cut and spoil the match.
const std::string kLongLine = std::string(8191, 'A');

// Continuation lines are trimmed and joined with one space until a line with a separator comes.
// "A", a blank line, "[S]" and "B" give "A  [S] B": the blank line adds its space, a header
// doesn't end the value, and "X: y" does. With size 6, "AB" and "CDEFG" are cut to the five
// characters "AB CD". A bare "Key" without a separator is passed over for the later "Key = v2".
INSTANTIATE_TEST_SUITE_P(
    ConfigFiles, LookupTest,
    ::testing::Values(
        LookupCase{"WholeFileFirstOccurrenceWins", "[CD]\nImageName=a.iso\n[X]\nPackage = First Pkg  \n[Y]\nPackage=Second\n",
                   std::nullopt, "Package", false, 128, false, true, "First Pkg"},
        LookupCase{"PrefixMatchOemVersion", "OEM Version: A05\n", std::nullopt, "OEM Ver", true, 20, false, true, "A05"},
        LookupCase{"ExactMatchMissesOemVersion", "OEM Version: A05\n", std::nullopt, "OEM Ver", false, 20, false, false, ""},
        LookupCase{"KeyIgnoresCase", "oem ver = X1\n", std::nullopt, "OEM Ver", true, 20, false, true, "X1"},
        LookupCase{"SectionValueTrailingBlanks", "[CD]\nImageName=cd.iso\n[HDD]\nImageName = diags.img  \t \n",
                   std::string("[HDD]"), "ImageName", false, 260, false, true, "diags.img"},
        LookupCase{"OtherSectionNotSeen", "[CD]\nImageName=cd.iso\n[HDD]\nOther=1\n[DISKETTE]\nImageName=f.img\n",
                   std::string("[HDD]"), "ImageName", false, 260, false, false, ""},
        LookupCase{"SectionHeaderIgnoresCase", "[hdd]\nImageName=x.img\n", std::string("[HDD]"), "ImageName", false, 260,
                   false, true, "x.img"},
        LookupCase{"EmptyValueIsFound", "[HDD]\nImageName=\n", std::string("[HDD]"), "ImageName", false, 260, false, true,
                   ""},
        LookupCase{"LaterLineSuppliesValue", "Key\nKey = v2\n", std::nullopt, "Key", false, 20, false, true, "v2"},
        LookupCase{"LinesBeforeFirstHeader", "Package=Top\n[S]\nPackage=In\n", std::string(""), "Package", false, 128,
                   false, true, "Top"},
        LookupCase{"EmptySectionStopsAtHeader", "[S]\nPackage=In\n", std::string(""), "Package", false, 128, false, false,
                   ""},
        LookupCase{"ComputersWithContinuation", "OEM Ver: A05\nComputers: P1, P2,\n  P3,\nP4;\nOther: x\n", std::nullopt,
                   "Computers", true, 8192, true, true, "P1, P2, P3, P4;"},
        LookupCase{"ContinuationBlankLineAndHeader", "Computers: A\n\n[S]\n\tB  \nX: y\nC\n", std::nullopt, "Computers",
                   true, 8192, true, true, "A  [S] B"},
        LookupCase{"ContinuationCutToBuffer", "Computers: AB\nCDEFG\n", std::nullopt, "Computers", true, 6, true, true,
                   "AB CD"},
        LookupCase{"ValueCutToBuffer", "Key=abcdefgh\n", std::nullopt, "Key", false, 5, false, true, "abcd"},
        LookupCase{"FurtherColonBelongsToValue", "Path: C:\\x=1\n", std::nullopt, "Path", false, 64, false, true, "C:\\x=1"},
        LookupCase{"LeadingSeparatorsSkipped", "  =:Key = v\n", std::nullopt, "Key", false, 64, false, true, "v"},
        LookupCase{"CarriageReturnDropped", "Key=val\r\n", std::nullopt, "Key", false, 64, false, true, "val"},
        LookupCase{"CommentNeverMatchesKey", ";Package=x\nPackage=y\n", std::nullopt, "Package", false, 64, false, true,
                   "y"},
        LookupCase{"LongLineRestIsNextLine", kLongLine + "Key=val\n", std::nullopt, "Key", false, 64, false, true, "val"},
        LookupCase{"HeaderTestIgnoresCase", "[disk1]\n", std::nullopt, "[Disk1]", false, 0, false, true, ""},
        LookupCase{"HeaderWithCommentIsNoHeader", "[Disk1] ;first\n", std::nullopt, "[Disk1]", false, 0, false, false, ""},
        LookupCase{"HeaderAmongValues", "Package=P\n[TORVALE]\n", std::nullopt, "[TORVALE]", false, 0, false, true, ""}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST(GetConfigValue, MissingFileIsNotFound) {
  TempFolder folder;
  std::string value;
  // A file that can't be opened gives the same false as a key that isn't there.
  EXPECT_FALSE(app::GetConfigValue("media.cfg", std::nullopt, "Package", false, &value, 128));
}

TEST(GetConfigValue, UpperCaseNameOpensLowerCaseFile) {
  TempFolder folder;
  folder.Write("media.cfg", "Package=P\n");
  std::string value;
  // The names differ in case, so on a case-sensitive file system the lookup has to match them
  // itself.
  EXPECT_TRUE(app::GetConfigValue("MEDIA.CFG", std::nullopt, "Package", false, &value, 128));
  EXPECT_EQ(value, "P");
}

TEST(GetConfigValue, ListSectionReachesCallbackInFileOrder) {
  TempFolder folder;
  folder.Write("media.cfg",
               "[UP_DELETE]\n; comment\nR,\\DIAGS\\A.EXE\n\n   \nT,OLD.TXT\nR,SYS:\\A\n[UP_COPY]\nDIAGS\\X \\DIAGS\n");
  std::vector<std::string> entries;
  bool found = app::GetConfigValue("media.cfg", std::nullopt, "[UP_DELETE]", false, nullptr, 0, [&](std::string& e) {
    entries.push_back(e);
    // False asks for the next entry.
    return false;
  });
  EXPECT_TRUE(found);
  // The last entry arrives as "R,SYS" because entries are cut at a separator, here the colon.
  EXPECT_EQ(entries, (std::vector<std::string>{"R,\\DIAGS\\A.EXE", "T,OLD.TXT", "R,SYS"}));
}

TEST(GetConfigValue, CallbackStopsTheListAndMissingHeaderCallsNothing) {
  TempFolder folder;
  folder.Write("media.cfg", "[UP_COPY]\na\nb\nc\n");
  int calls = 0;
  EXPECT_TRUE(app::GetConfigValue("media.cfg", std::nullopt, "[UP_COPY]", false, nullptr, 0,
                                  [&](std::string&) { return ++calls == 2; }));
  EXPECT_EQ(calls, 2);
  calls = 0;
  EXPECT_FALSE(app::GetConfigValue("media.cfg", std::nullopt, "[UP_DELETE]", false, nullptr, 0,
                                   [&](std::string&) { return ++calls, false; }));
  EXPECT_EQ(calls, 0);
}

// One VornDiag.ini and the version expected from it; "Unknown" stands for a file that opens but
// gives none.
struct VersionCase {
  const char* name;
  std::string file;
  std::string version;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class DiagVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(DiagVersionTest, ReadsTheLineAfterTheHeader) {
  TempFolder folder;
  // Written with a slash and read with a backslash, so the path's separators and not just its
  // content are put to use.
  folder.Write("DIAGS/VornDiag.ini", GetParam().file);
  std::string version;
  // 0 says that the file could be opened, and also comes back when the version is "Unknown".
  EXPECT_EQ(app::GetDiagVersion("DIAGS\\VornDiag.ini", version), 0u);
  EXPECT_EQ(version, GetParam().version);
}

// This reader has its own rules: the header may be indented and followed by more text, which the
// header test of GetConfigValue refuses. The line after it is taken even if it looks like a
// comment, then loses blanks and high bytes at its end and is cut to 31 characters.
INSTANTIATE_TEST_SUITE_P(
    VornDiag, DiagVersionTest,
    ::testing::Values(VersionCase{"CommentsAndTrailingBlanks", "; c\n[DiagVersion]\nA123  \n", "A123"},
                      VersionCase{"NoHeader", "; c\nA123\n", "Unknown"},
                      VersionCase{"HeaderIsLastLine", "[DiagVersion]\n", "Unknown"},
                      VersionCase{"HeaderIndentedAnyCaseWithTail", "   [diagversion] x\r\nV2\r\n", "V2"},
                      VersionCase{"CommentedHeaderSkipped", "#[DiagVersion]\nX\n[DiagVersion]\nY\n", "Y"},
                      VersionCase{"CutTo31Characters", "[DiagVersion]\n" + std::string(40, 'v') + "\n",
                                  std::string(31, 'v')},
                      VersionCase{"HighBytesAtEndRemoved", "[DiagVersion]\nA1\xE9\xFF\t\n", "A1"},
                      VersionCase{"VersionLineTakenUnchanged", "[DiagVersion]\n; not a comment\n", "; not a comment"}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST(GetDiagVersion, MissingFileReturnsTheOpenError) {
  TempFolder folder;
  // Filled beforehand to show that a failed open overwrites it with "Unknown" as well as returning
  // the error number.
  std::string version = "x";
  EXPECT_EQ(app::GetDiagVersion("UP\\oldver.ini", version), static_cast<unsigned>(ENOENT));
  EXPECT_EQ(version, "Unknown");
}

class SafeFormatTest : public HeadlessFixture {
 protected:
  // The run modes are global, so verbose mode must not leak into later tests.
  ~SafeFormatTest() override { app::SetRunModes({}); }
};

TEST_F(SafeFormatTest, FitsOrIsCutAtTheLastByte) {
  std::string buffer;
  // The size includes the terminator: with 10, nine characters fit and their count is returned. A
  // tenth is dropped, and the result turns negative while the buffer keeps the first nine.
  EXPECT_EQ(SAFE_FORMAT(buffer, 10, false, "%s", "123456789"), 9);
  EXPECT_EQ(buffer, "123456789");
  EXPECT_LT(SAFE_FORMAT(buffer, 10, false, "%s", "1234567890"), 0);
  EXPECT_EQ(buffer, "123456789");
  // Size 1 has room for the terminator alone, so the text ends up empty.
  EXPECT_LT(SAFE_FORMAT(buffer, 1, false, "x"), 0);
  EXPECT_EQ(buffer, "");
  EXPECT_TRUE(Boxes().empty());  // not essential, not verbose: cut silently
}

TEST_F(SafeFormatTest, DisplayTextOf300CharactersIsCutSilently) {
  std::string buffer;
  // 300 characters need 301 bytes, so even a text exactly as long as the size loses its last one.
  EXPECT_LT(SAFE_FORMAT(buffer, 300, false, "%s", std::string(300, 'c').c_str()), 0);
  EXPECT_EQ(buffer, std::string(299, 'c'));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(SafeFormatTest, VerboseModeShowsTheOverrunAndGoesOn) {
  app::SetRunModes({.verbose = true});
  std::string buffer;
  // The box names the line of the SAFE_FORMAT call, so this must stay directly above it; a line
  // put in between breaks the comparison.
  int line = __LINE__ + 1;
  EXPECT_LT(SAFE_FORMAT(buffer, 4, false, "%d", 123456), 0);
  // Verbose mode adds the box but doesn't stop the program, and the cut text is still delivered.
  EXPECT_EQ(buffer, "123");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "Buffer Overrun");
  EXPECT_EQ(Boxes()[0].text, "Fatal program error at File: config_test.cpp, Line: " + std::to_string(line) + "!");
  EXPECT_EQ(Boxes()[0].flags, ui::MB_ICONEXCLAMATION);
}

TEST(SafeFormatDeathTest, EssentialCommandLineOf300CharactersEndsTheProgram) {
  // The child process runs the test afresh instead of continuing from a fork, which matters in a
  // program that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string command(300, 'x');
  std::string buffer;
  // The third argument marks the text as essential: a cut command line must not be run, so the
  // program ends with code 1. The pattern is matched against the child's error output, where the
  // box appears as text.
  EXPECT_EXIT(SAFE_FORMAT(buffer, 300, true, "%s", command.c_str()), ::testing::ExitedWithCode(1),
              "BOX \\[Buffer Overrun\\] Fatal program error at File: config_test.cpp, Line: [0-9]+!");
}

TEST(FormatSystemError, WithAndWithoutSystemText) {
  std::string text;
  app::FormatSystemError(text, 512, ENOENT, "Opening media.cfg");
  EXPECT_EQ(text, "Opening media.cfg failed with error 2: No such file or directory");
  // A failure that left no system error still gets the library's text.
  app::FormatSystemError(text, 512, 0, "Copy failed. A write to the device");
  EXPECT_EQ(text, "Copy failed. A write to the device failed with error 0: Success");
  app::FormatSystemError(text, 512, 99999, "Start imgforge");
  EXPECT_EQ(text, "Start imgforge failed with error 99999.");
  app::FormatSystemError(text, 10, ENOENT, "Opening media.cfg");
  EXPECT_EQ(text, "Opening m");
}

class ReportTest : public HeadlessFixture {
 protected:
  // Both the modes and the last system error outlive a test, and either would change what the next
  // one reports.
  ~ReportTest() override {
    app::SetRunModes({});
    platform::SetLastSystemError(0);
  }
};

TEST_F(ReportTest, NothingPendingShowsNothing) {
  platform::SetLastSystemError(0);
  // With no error pending, even a report that isn't limited to verbose mode shows no box and
  // returns 0.
  EXPECT_EQ(app::ReportLastError(false, "Update of the diagnostic partition", "Error"), 0u);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ReportTest, VerboseOnlyReportWaitsForVerboseMode) {
  platform::SetLastSystemError(EACCES);
  // The error number is returned although the box is held back, so callers can act on it in either
  // mode.
  EXPECT_EQ(app::ReportLastError(true, "Opening media.cfg", "File Open Failed"), unsigned(EACCES));
  EXPECT_TRUE(Boxes().empty());
  app::SetRunModes({.verbose = true});
  // The error isn't set again: reporting leaves it pending, and the second call finds the same
  // one.
  EXPECT_EQ(app::ReportLastError(true, "Opening media.cfg", "File Open Failed"), unsigned(EACCES));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "File Open Failed");
  EXPECT_EQ(Boxes()[0].text, "Opening media.cfg failed with error 13: Permission denied");
  EXPECT_EQ(Boxes()[0].flags, ui::MB_ICONEXCLAMATION);
}

TEST_F(ReportTest, MissingFileIsReportedOnlyInVerboseMode) {
  TempFolder folder;
  std::string value;
  // Outside verbose mode false is the caller's one sign that the file is missing.
  EXPECT_FALSE(app::GetConfigValue("Version.txt", std::nullopt, "OEM Ver", true, &value, 20));
  EXPECT_TRUE(Boxes().empty());
  app::SetRunModes({.verbose = true});
  EXPECT_FALSE(app::GetConfigValue("Version.txt", std::nullopt, "OEM Ver", true, &value, 20));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "File Open Failed");
  EXPECT_EQ(Boxes()[0].text, "Opening Version.txt failed with error 2: No such file or directory");
}

TEST_F(ReportTest, FreeErrorOnlyInVerboseModeWithAnError) {
  platform::SetLastSystemError(EINVAL);
  app::ReportFreeError();
  EXPECT_TRUE(Boxes().empty());
  app::SetRunModes({.verbose = true});
  // The quiet call before this left EINVAL pending, so the box can still name it.
  app::ReportFreeError();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "Error");
  EXPECT_EQ(Boxes()[0].text, "Failed to free memory failed with error 22: Invalid argument");
}

// A command line and the modes it should switch on; flags not named in a row are expected to be
// false.
struct ModeCase {
  const char* line;
  app::RunModes modes;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << "\"" << c.line << "\""; }

class RunModesTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RunModesTest, WordsSplitAtBlanksDashesAndSlashes) {
  app::RunModes m = app::ParseRunModes(GetParam().line);
  // Compared one by one, so a failure names the flag that is wrong.
  EXPECT_EQ(m.verbose, GetParam().modes.verbose);
  EXPECT_EQ(m.uptest, GetParam().modes.uptest);
  EXPECT_EQ(m.updebug, GetParam().modes.updebug);
  EXPECT_EQ(m.debug, GetParam().modes.debug);
}

// "x -VERBOSE/uptest" splits into x, VERBOSE and uptest; the unknown x is ignored and case doesn't
// matter. "up-test" falls apart into up and test, which match nothing, and "debugger" shows that a
// word must match as a whole.
INSTANTIATE_TEST_SUITE_P(CommandLine, RunModesTest,
                         ::testing::Values(ModeCase{"x -VERBOSE/uptest", {.verbose = true, .uptest = true}},
                                           ModeCase{"/debug", {.debug = true}},
                                           ModeCase{"debug uptest", {.uptest = true, .debug = true}},
                                           ModeCase{"up-test", {}},
                                           ModeCase{"UpDebug\tverbose\n", {.verbose = true, .updebug = true}},
                                           ModeCase{"debugger verbosely", {}},
                                           ModeCase{"", {}}));

}  // namespace
