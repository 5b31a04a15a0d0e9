// The local files of the Win32 units with the system's own calls under wine:
// the temporary images GetTempFileName names, and the files the shared units
// open (the simulated drives' own files, the interpreter's copies).
#include "platform/files.h"
#include "platform/local_fs.h"
#include "platform/system.h"
#include "working_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;

class LocalFiles : public ::testing::Test {
 protected:
  fake::WorkingFolder folder_{"files_test"};
};

TEST_F(LocalFiles, GetTempFileNameMakesANewEmptyDpFileEachTime) {
  std::optional<std::string> first = platform::CreateTempFile(".", "~DP");
  std::optional<std::string> second = platform::CreateTempFile(".", "~DPX");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  for (const std::string& name : {*first, *second}) {
    // The system's own spelling of the name (wine writes it in lower case).
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\.\\~DP[0-9A-F]{1,4}\.TMP)", std::regex::icase))) << name;
    ASSERT_TRUE(fs::exists(name));
    EXPECT_EQ(fs::file_size(name), 0u);
  }
  EXPECT_FALSE(platform::CreateTempFile("no such folder", "~DP"));
}

TEST_F(LocalFiles, OwnFilesAreMadeWrittenAppendedAndCut) {
  platform::LocalFile file;
  unsigned own = platform::LocalFile::kOwnOnly;
  ASSERT_TRUE(file.Open("desc", platform::LocalFile::kRead | platform::LocalFile::kWrite | platform::LocalFile::kCreate | own));
  ASSERT_TRUE(file.WriteAt(0, std::string_view("medium = cd-r\n")));
  EXPECT_EQ(file.ReadAll(), "medium = cd-r\n");
  ASSERT_TRUE(file.Truncate(6));
  EXPECT_EQ(file.Size(), 6u);
  file.Close();
  ASSERT_TRUE(file.Open("desc", platform::LocalFile::kWrite | platform::LocalFile::kAppend | own));
  ASSERT_TRUE(file.Write(std::string_view(" = x\n")));
  ASSERT_TRUE(file.Write(std::string_view("more\n")));
  file.Close();
  std::ifstream in("desc", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "medium = x\nmore\n");
  // Made new only: one that is there is refused.
  platform::LocalFile again;
  EXPECT_FALSE(again.Open("desc", platform::LocalFile::kWrite | platform::LocalFile::kCreate |
                                      platform::LocalFile::kExclusive));
  // A folder is no file of a drive's.
  fs::create_directory("folder");
  EXPECT_FALSE(again.Open("folder", platform::LocalFile::kRead | own));
  EXPECT_EQ(platform::EntryOf("folder").kind, platform::EntryKind::kFolder);
  EXPECT_EQ(platform::EntryOf("desc").kind, platform::EntryKind::kFile);
  EXPECT_EQ(platform::EntryOf("desc").size, 16u);
  EXPECT_EQ(platform::EntryOf("none").kind, platform::EntryKind::kMissing);
}

}  // namespace
