// Which short forms a new or renamed entry may hold, and CopyLocalFileToFAT16 refusing the
// others before it writes anything.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "fat/file_transfer.h"
#include "fat/names_paths.h"
#include "base/error_codes.h"

namespace fixture {
namespace {

// Checks the rule for storable names directly on split names, then through a copy, which must
// apply it to its target path. A leading dot, a second dot, a control byte, a leading blank and
// 0xE5, the mark of a deleted FAT entry, each make a name unstorable.
TEST(StorableShortName, RefusesFormsThatNoFatReaderAccepts) {
  struct Case {
    std::string name;  // given to SplitShortName
    bool storable;
  } cases[] = {
      {"README.TXT", true}, {"A", true},         {"A+B.TXT", true},  {"~1-X_Y.$$$", true},
      {"", false},          {".", false},        {"..", false},      {".PROFILE", false},
      {"A.B.C", false},     {"AB\x01.TXT", false}, {"\xE5" "X.TXT", false}, {" X.TXT", false},
      {"A*.TXT", false},    {"A?", false},       {"A|B", false},     {"A<B>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsStorableShortName(SplitShortName(c.name)), c.storable) << c.name;
}

TEST_F(EngineTest, CopyLocalFileToFat16RefusesAnUnstorableName) {
  Mount(Fat16Volume());
  WriteFile(local("in.bin"), "data");
  std::vector<uint8_t> before = ReadBytes(image());
  for (const char* target : {"\\A.B.C", "\\.X", "\\", "\\.."}) {
    Failure refused = CopyLocalFileToFAT16(part(), local("in.bin"), target);
    EXPECT_EQ(refused.code, INVALID_FILENAME_PARAMETER) << target;
    EXPECT_EQ(refused.message, std::string("Invalid Filename: ") + target);
  }
  EXPECT_EQ(ReadBytes(image()), before);
}

}  // namespace
}  // namespace fixture
