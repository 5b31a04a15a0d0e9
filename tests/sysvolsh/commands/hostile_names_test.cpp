// Entry names come from the disk, which may be hostile: a name holding "../", "..\", "/",
// "\", a colon or a control byte must never carry a copy out of the local target folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "sysvolsh/commands/commands_fixture.h"

namespace fixture {
namespace {

namespace fs = std::filesystem;

std::set<std::string> TreeBelow(const std::string& root) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) files.insert(e.path().string());
  return files;
}

struct Hostile {
  const char* label;
  std::array<uint8_t, 11> name;  // the 11 bytes written over a file's entry
  std::string shown;             // the name as the refusal shows it
};

std::array<uint8_t, 11> Bytes(const char (&text)[12]) {
  std::array<uint8_t, 11> b{};
  std::copy(text, text + 11, b.begin());
  return b;
}

const Hostile kHostile[] = {
    {"dot-dot-slash", Bytes("../../X TXT"), "../../X.TXT"},
    {"dot-dot-backslash", Bytes("..\\..\\Y TXT"), "..\\..\\Y.TXT"},
    {"slash", Bytes("/TMP/Z  TXT"), "/TMP/Z.TXT"},
    {"backslash", Bytes("\\W      TXT"), "\\W.TXT"},
    {"drive colon", Bytes("C:V     TXT"), "C:V.TXT"},
    {"dot-dot file", Bytes("..         "), ".."},
    {"control byte", Bytes("A\x01" "B     TXT"), "A?B.TXT"},
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.label; }

class HostileNameTest : public CommandTest, public ::testing::WithParamInterface<Hostile> {
 protected:
  // \EVIL holds SAFE.TXT, then the hostile entry, then LATE.TXT.
  void SetUp() override {
    Fat16Volume v;
    v.AddDirectory("\\EVIL");
    v.AddDirectory("\\DEST");
    v.AddFile("\\EVIL\\SAFE.TXT", "safe");
    v.AddFile("\\EVIL\\BAD.TXT", "payload");
    v.AddFile("\\EVIL\\LATE.TXT", "late");
    size_t at = v.DirEntryOffset("\\EVIL", *v.FindEntry("\\EVIL", "BAD.TXT"));
    std::copy(GetParam().name.begin(), GetParam().name.end(), v.bytes().begin() + at);
    Use(v);
    fs::create_directories(Local("OUT"));
    // Everything the run could reach: the runner's folder (work, drive root, image) and its parent.
    scope_ = fs::path(run_.workDir()).parent_path().parent_path().string();
    absolute_target_existed_ = fs::exists(kAbsoluteTarget);
  }

  std::string Refusal(const std::string& source) const {
    return "Unsafe File Name On The Partition, Not Copied: " + source + "\n";
  }

  // No file may appear except `allowed`; the paths the hostile name points at stay absent.
  void ExpectOnlyNew(const std::set<std::string>& before, const std::set<std::string>& allowed) {
    std::set<std::string> after = TreeBelow(fs::path(run_.workDir()).parent_path().string());
    for (const std::string& path : after) {
      // The shell's single-instance lock lives in its runtime folder.
      if (before.count(path) || path.rfind(run_.runtimeDir(), 0) == 0) continue;
      EXPECT_TRUE(allowed.count(path)) << GetParam().label << ": wrote " << path;
    }
    for (const char* escaped : {"X.TXT", "Y.TXT", "TMP/Z.TXT"}) EXPECT_FALSE(fs::exists(fs::path(scope_) / escaped)) << escaped;
    // "/TMP/Z.TXT" is an absolute local name: without the check it lands in /tmp.
    if (!absolute_target_existed_ && fs::exists(kAbsoluteTarget)) {
      ADD_FAILURE() << "wrote " << kAbsoluteTarget;
      fs::remove(kAbsoluteTarget);
    }
  }

  static constexpr const char* kAbsoluteTarget = "/tmp/Z.TXT";
  std::string scope_;
  bool absolute_target_existed_ = false;
};

TEST_P(HostileNameTest, Sys2HdIntoAFolderCopiesOnlyTheSafeFileBeforeIt) {
  std::set<std::string> before = TreeBelow(fs::path(run_.workDir()).parent_path().string());
  RunResult r = Run("COPYSYS2HD \\EVIL\\*.* C:\\OUT");
  EXPECT_EQ(r.exitCode, Seen(733)) << r.out;
  EXPECT_EQ(r.out, "\\EVIL\\SAFE.TXT\n" + Refusal("\\EVIL\\" + GetParam().shown) +
                       "[COPYSYS2HD]   1 File(s) Copied (4).\n\n");
  ExpectOnlyNew(before, {Local("OUT/SAFE.TXT")});
  EXPECT_EQ(ReadFile(Local("OUT/SAFE.TXT")), "safe");
}

TEST_P(HostileNameTest, Sys2HdIntoTheWorkingDirectoryCopiesOnlyTheSafeFileBeforeIt) {
  std::set<std::string> before = TreeBelow(fs::path(run_.workDir()).parent_path().string());
  RunResult r = Run("COPYSYS2HD \\EVIL\\*.*");
  EXPECT_EQ(r.exitCode, Seen(733)) << r.out;
  ExpectOnlyNew(before, {Work("SAFE.TXT")});
}

TEST_P(HostileNameTest, Sys2SysRefusesTheNameToo) {
  std::set<std::string> before = TreeBelow(fs::path(run_.workDir()).parent_path().string());
  RunResult r = Run("COPYSYS2SYS \\EVIL\\*.* \\DEST");
  EXPECT_EQ(r.exitCode, Seen(733)) << r.out;
  EXPECT_EQ(r.out, "\\EVIL\\SAFE.TXT\n" + Refusal("\\EVIL\\" + GetParam().shown) +
                       "[COPYSYS2SYS]   1 File(s) Copied (4).\n\n");
  ExpectOnlyNew(before, {image()});
  EXPECT_EQ(MdirBare("\\DEST"), "::/DEST/SAFE.TXT\n");
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNameTest, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& info) {
                           std::string name;
                           for (char c : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace fixture
