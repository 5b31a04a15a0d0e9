#include "fat/names_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "base/error_codes.h"
#include "base/text.h"
#include "fat/directory.h"

namespace {

using fixture::Code;
using fixture::EngineTest;
using fixture::Fat16Volume;

// ---- pure text functions -------------------------------------------------------

TEST(NamesPaths, NormalizeSlashesAndTrimBlanks) {
  // Slashes are replaced one for one, so "//" becomes two backslashes and the length stays the
  // same. Empty components are left for the resolver to skip.
  std::string text = "A/B//c\\d/";
  NormalizeSlashes(text);
  EXPECT_EQ(text, "A\\B\\\\c\\d\\");

  // Blanks are space, tab, CR and LF. They go from both ends but stay between words, and a text of
  // nothing but blanks ends up empty.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{" \t x y \r\n", "x y"}, {"", ""}, {" \r\n\t ", ""}, {"abc", "abc"}, {"\na b\t", "a b"}};
  for (const Case& c : cases) {
    std::string s = c.in;
    TrimBlanks(s);
    EXPECT_EQ(s, c.out) << '"' << c.in << '"';
  }
}

// The backslash before the name is dropped from the directory part, except where it is the root's
// own: "\DIAGS\BIN\TOOL.EXE" gives "\DIAGS\BIN", but "\FILE.TXT" gives "\". A trailing backslash
// means an empty name, and a bare "SYS:" prefix stays with the directory.
TEST(NamesPaths, FileAndDirectoryParts) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  } cases[] = {
      {"\\FILE.TXT", "\\", "FILE.TXT"},
      {"SYS:\\FILE.TXT", "SYS:\\", "FILE.TXT"},
      {"SYS:FILE.TXT", "SYS:", "FILE.TXT"},
      {"FILE.TXT", "", "FILE.TXT"},
      {"\\DIAGS\\BIN\\TOOL.EXE", "\\DIAGS\\BIN", "TOOL.EXE"},
      {"SYS:\\DIAGS\\", "SYS:\\DIAGS", ""},
      {"\\ABCDEFGHIJKLMNOP", "\\", "ABCDEFGHIJKL"},  // names are cut to 12 characters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetDirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(GetFileNamePart(c.path), c.name) << c.path;
  }
}

// Directory and drive prefix are dropped, then the last dot divides the rest, which is upper-cased
// and cut or padded with spaces to 8 and 3 characters. So "A.B.C" keeps a dot in its name, and
// ".." becomes the name "." with an empty extension.
TEST(NamesPaths, SplitShortName) {
  struct Case {
    std::string in;
    const char* name;
    const char* extension;
  } cases[] = {
      {"readme.txt", "README  ", "TXT"},
      {"\\Diags\\Util.Exe", "UTIL    ", "EXE"},
      {"LONGFILENAME.DATA", "LONGFILE", "DAT"},
      {".", "        ", "   "},
      {"..", ".       ", "   "},
      {"a/b.c", "B       ", "C  "},
      {"SYS:x", "X       ", "   "},
      {"abc", "ABC     ", "   "},
      {"A.B.C", "A.B     ", "C  "},
      {"\xE5OLD.TXT", "\xE5OLD    ", "TXT"},  // the deletion mark passes unchanged
  };
  for (const Case& c : cases) {
    ShortName s = SplitShortName(c.in);
    EXPECT_EQ(s.name, c.name) << c.in;
    EXPECT_EQ(s.extension, c.extension) << c.in;
    EXPECT_EQ(s.Joined(), std::string(c.name) + c.extension);
  }
}

struct ValidateCase {
  const char* text;
  // Selects the validator, and with it the place where a colon may stand: after three characters
  // for a partition name, after one for a local name. That is why "C:\UP\X.TXT" passes one and
  // fails the other.
  bool partition;
  bool wildcards;
  int code;
  const char* message;
  // The validators take the text by reference and rewrite it: "A/B" comes back as "A\B".
  const char* text_after;
};

TEST(NamesPaths, Validators) {
  const ValidateCase cases[] = {
      {"SYS:A+B.TXT", true, true, 733, "Unexpected Character '+' Encountered: SYS:A+B.TXT", "SYS:A+B.TXT"},
      {"SY:X", true, true, 733, "Invalid Drive Reference: SY:X", "SY:X"},
      {"SYS:*.TXT", true, true, 0, "", "SYS:*.TXT"},
      {"SYS:*.TXT", true, false, 733, "Unexpected Character '*' Encountered: SYS:*.TXT", "SYS:*.TXT"},
      {"SYS:A?.TXT", true, false, 733, "Unexpected Character '?' Encountered: SYS:A?.TXT", "SYS:A?.TXT"},
      {"A/B", true, false, 0, "", "A\\B"},
      {"SYS:X:Y", true, true, 733, "Unexpected Extra ':': SYS:X:Y", "SYS:X:Y"},
      {"ABC:X", true, true, 0, "", "ABC:X"},  // only the colon's place is checked
      {"C:\\UP\\X.TXT", false, false, 0, "", "C:\\UP\\X.TXT"},
      {"C:\\UP\\X.TXT", true, false, 733, "Invalid Drive Reference: C:\\UP\\X.TXT", "C:\\UP\\X.TXT"},
      {"SYS:X", false, false, 733, "Invalid Drive Reference: SYS:X", "SYS:X"},
      {"A B", true, true, 733, "Unexpected Character ' ' Encountered: A B", "A B"},
      {"caf\xE9.TXT", true, true, 733, "Unexpected 8-bit Character Encountered: caf\xE9.TXT", "caf\xE9.TXT"},
      // The forbidden set is searched before the 8-bit test.
      {"\xE9+", true, true, 733, "Unexpected Character '+' Encountered: \xE9+", "\xE9+"},
      {"..\\A-B_C~D.1", false, false, 0, "", "..\\A-B_C~D.1"},
  };
  for (const ValidateCase& c : cases) {
    std::string text = c.text;
    std::string message = "stale";
    int code = Code(c.partition ? ValidatePartitionFileName(text, c.wildcards) : ValidateLocalFileName(text, c.wildcards),
                    &message);
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(message, c.message) << c.text;
    EXPECT_EQ(text, c.text_after) << c.text;
  }
}

TEST(NamesPaths, ForbiddenSetHasExactly25Or27Characters) {
  int refused_with = 0, refused_without = 0;
  for (int c = 1; c < 0x80; ++c) {
    if (c == ':' || c == '/') continue;  // the colon has its own test; "/" turns into "\"
    std::string a = std::string("X") + static_cast<char>(c);
    std::string b = a;
    if (ValidatePartitionFileName(a, true)) ++refused_with;
    if (ValidatePartitionFileName(b, false)) ++refused_without;
  }
  // "/" is in the set too but can never reach the test.
  EXPECT_EQ(refused_with, 24);
  EXPECT_EQ(refused_without, 26);
}

// ---- resolution on a volume ------------------------------------------------------

class ResolveTest : public EngineTest {
 protected:
  void SetUp() override {
    // An X exists both under \DIAGS and in the root, so a test can tell from the cluster whether
    // ".." went up or stayed where it was.
    EngineTest::SetUp();
    Fat16Volume volume;
    diags_ = volume.AddDirectory("\\DIAGS");
    bin_ = volume.AddDirectory("\\DIAGS\\BIN");
    x_ = volume.AddDirectory("\\DIAGS\\X");
    top_x_ = volume.AddDirectory("\\X");
    longname_ = volume.AddDirectory("\\LONGNAME.EXT");
    volume.AddFile("\\DIAGS\\FILE.TXT", "data");
    Mount(volume);
  }

  // Resolves with part().current at `current` (which must resolve itself).
  bool ResolveFrom(const std::string& current, const std::string& path, uint16_t* cluster, std::string* canonical) {
    uint16_t c = 0;
    std::string p;
    EXPECT_TRUE(ResolveDirectoryPath(part(), current, &c, &p)) << current;
    part().current = {p, c};
    return ResolveDirectoryPath(part(), path, cluster, canonical);
  }

  uint16_t diags_ = 0, bin_ = 0, x_ = 0, top_x_ = 0, longname_ = 0;
};

TEST_F(ResolveTest, AbsolutePathsIgnoreCaseAndGiveLowerCaseCanonicalPaths) {
  struct Case {
    const char* path;
    uint16_t* cluster;
    const char* canonical;
  } cases[] = {
      {"SYS:\\DIAGS\\BIN", &bin_, "\\diags\\bin"},
      {"sys:\\diags\\bin", &bin_, "\\diags\\bin"},
      {"\\DIAGS\\BIN", &bin_, "\\diags\\bin"},
      {"\\\\DIAGS\\\\BIN\\", &bin_, "\\\\diags\\\\bin\\"},  // empty components are skipped
      {"\\LONGNAMEXYZ.EXTRA", &longname_, "\\longnamexyz.extra"},  // compared in 8.3 form
      {"\\DIAGS\\..\\X", &x_, "\\diags\\..\\x"},  // ".." names the directory it stands in
  };
  for (const Case& c : cases) {
    uint16_t cluster = 0;
    std::string canonical;
    EXPECT_TRUE(ResolveDirectoryPath(part(), c.path, &cluster, &canonical)) << c.path;
    EXPECT_EQ(cluster, *c.cluster) << c.path;
    EXPECT_EQ(canonical, c.canonical) << c.path;
  }
}

TEST_F(ResolveTest, RootForms) {
  for (const char* path : {"\\", "SYS:\\", "sys:\\", "\\\\"}) {
    uint16_t cluster = 0;
    std::string canonical;
    EXPECT_TRUE(ResolveDirectoryPath(part(), path, &cluster, &canonical)) << path;
    EXPECT_EQ(cluster, ROOT_DIR_CLUSTER) << path;
    EXPECT_EQ(canonical, "\\") << path;
  }
  uint16_t cluster = 0;
  std::string canonical;
  EXPECT_TRUE(ResolveDirectoryPath(part(), "..", &cluster, &canonical));
  EXPECT_EQ(cluster, ROOT_DIR_CLUSTER);
  EXPECT_EQ(canonical, "\\");
}

TEST_F(ResolveTest, NotResolved) {
  for (const char* path : {"C:\\DIAGS", "SYS:SYS:X", "\\NOSUCH", "\\DIAGS\\.\\BIN", "\\DIAGS\\FILE.TXT", "SYS",
                           "\\DIAGS\\BIN\\NOSUCH"}) {
    uint16_t cluster = 0x1234;
    std::string canonical = "unchanged";
    EXPECT_FALSE(ResolveDirectoryPath(part(), path, &cluster, &canonical)) << path;
    EXPECT_EQ(canonical, "unchanged") << path;
  }
}

TEST_F(ResolveTest, RelativePathsJoinTheCurrentDirectory) {
  struct Case {
    const char* current;
    const char* path;
    // Null stands for the root, which has no field in the fixture.
    uint16_t* cluster;
    const char* canonical;
  } cases[] = {
      {"\\DIAGS", "..\\X", &x_, "\\diags\\..\\x"},
      {"\\DIAGS", "BIN", &bin_, "\\diags\\bin"},
      {"\\DIAGS", "SYS:BIN", &bin_, "\\diags\\bin"},
      {"\\DIAGS", ".", &diags_, "\\diags"},
      {"\\DIAGS\\BIN", "..", &diags_, "\\diags"},
      {"\\DIAGS", "..", nullptr, "\\"},
      {"\\DIAGS\\", "BIN", &bin_, "\\diags\\bin"},  // no second backslash after a trailing one
      {"\\", "X", &top_x_, "\\x"},
      {"\\", "SYS:DIAGS", &diags_, "\\diags"},
  };
  for (const Case& c : cases) {
    uint16_t cluster = 0;
    std::string canonical;
    EXPECT_TRUE(ResolveFrom(c.current, c.path, &cluster, &canonical)) << c.current << " + " << c.path;
    EXPECT_EQ(cluster, c.cluster ? *c.cluster : ROOT_DIR_CLUSTER) << c.current << " + " << c.path;
    EXPECT_EQ(canonical, c.canonical) << c.current << " + " << c.path;
  }
}

TEST_F(ResolveTest, PathsOver255CharactersAreRefusedNotCut) {
  // Doubled backslashes make long texts that name \DIAGS\BIN.
  std::string at_limit = "\\DIAGS" + std::string(255 - 10, '\\') + "BIN";
  ASSERT_EQ(at_limit.size(), 254u);
  at_limit += "\\";
  uint16_t cluster = 0;
  EXPECT_TRUE(ResolveDirectoryPath(part(), at_limit, &cluster));
  EXPECT_EQ(cluster, bin_);
  EXPECT_FALSE(ResolveDirectoryPath(part(), at_limit + "\\", &cluster));

  // A relative path whose join with the current path would pass the limit.
  part().current = {"\\diags" + std::string(246, '\\'), diags_};  // 252 characters
  EXPECT_TRUE(ResolveDirectoryPath(part(), "BIN", &cluster));  // 255 joined
  EXPECT_EQ(cluster, bin_);
  EXPECT_FALSE(ResolveDirectoryPath(part(), "BIN\\", &cluster));  // 256 joined
}

TEST_F(EngineTest, OnlyTheFirst21ComponentsAreWalked) {
  Fat16Volume volume;
  std::string path;
  uint16_t deepest = 0;
  for (int i = 1; i <= 21; ++i) {
    path += "\\D" + std::to_string(i);
    deepest = volume.AddDirectory(path);
  }
  Mount(volume);
  uint16_t cluster = 0;
  ASSERT_TRUE(ResolveDirectoryPath(part(), path, &cluster));
  EXPECT_EQ(cluster, deepest);
  EXPECT_TRUE(ResolveDirectoryPath(part(), path + "\\NOSUCH\\OTHER", &cluster));
  EXPECT_EQ(cluster, deepest);
}

// ---- temporary names --------------------------------------------------------------

class TempNameTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(getcwd(previous_, sizeof previous_));
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(previous_), 0);
    EngineTest::TearDown();
  }
  void Touch(int n) {
    char name[32];
    snprintf(name, sizeof name, "sysvolsh.%03d", n);
    fixture::WriteFile(dir_.File(name), "");
  }
  char previous_[4096] = {};
  unsigned counter_ = 0;  // the run's
};

TEST_F(TempNameTest, SkipsExistingNamesAndKeepsTheCounter) {
  Touch(0);
  Touch(1);
  std::string name;
  ASSERT_EQ(MakeTempFileName(counter_, &name).code, 0);
  EXPECT_EQ(name, ".\\sysvolsh.002");
  // Created empty, exclusively: the next name is another.
  EXPECT_EQ(fixture::ReadFile(dir_.File("sysvolsh.002")), "");
  ASSERT_EQ(MakeTempFileName(counter_, &name).code, 0);
  EXPECT_EQ(name, ".\\sysvolsh.003");
  unlink(dir_.File("sysvolsh.002").c_str());
  // The counter does not go back to the freed lower names.
  unlink(dir_.File("sysvolsh.000").c_str());
  unlink(dir_.File("sysvolsh.003").c_str());
  ASSERT_EQ(MakeTempFileName(counter_, &name).code, 0);
  EXPECT_EQ(name, ".\\sysvolsh.003");
}

// A link under a temporary name, dangling or not, is passed by and never written through.
TEST_F(TempNameTest, PassesLinksBy) {
  const std::string outside = dir_.File("outside");
  ASSERT_EQ(symlink(outside.c_str(), dir_.File("sysvolsh.000").c_str()), 0);  // dangling
  fixture::WriteFile(dir_.File("kept"), "kept");
  ASSERT_EQ(symlink(dir_.File("kept").c_str(), dir_.File("sysvolsh.001").c_str()), 0);
  std::string name;
  ASSERT_EQ(MakeTempFileName(counter_, &name).code, 0);
  EXPECT_EQ(name, ".\\sysvolsh.002");
  struct stat st;
  EXPECT_NE(lstat(outside.c_str(), &st), 0);
  EXPECT_EQ(fixture::ReadFile(dir_.File("kept")), "kept");
}

TEST_F(TempNameTest, GivesUpWhenAll1000NamesExist) {
  for (int n = 0; n < 1000; ++n) Touch(n);
  std::string name = "unchanged";
  EXPECT_EQ(MakeTempFileName(counter_, &name).code, UNABLE_TO_CREATE_LOCAL_TEMP_FILE);
  EXPECT_EQ(name, "unchanged");
  unlink(dir_.File("sysvolsh.999").c_str());
  ASSERT_EQ(MakeTempFileName(counter_, &name).code, 0);
  EXPECT_EQ(name, ".\\sysvolsh.999");
  // 999 is followed by 0.
  Touch(999);
  unlink(dir_.File("sysvolsh.000").c_str());
  ASSERT_EQ(MakeTempFileName(counter_, &name).code, 0);
  EXPECT_EQ(name, ".\\sysvolsh.000");
}

}  // namespace
