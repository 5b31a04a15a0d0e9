// The package folder as the build assembles it: the files every flow reads.
#include "app/common.h"
#include "devices/image_copy.h"
#include "platform/files.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Reads the built package folder back through the program's own config reader, so a setting that
// is present but that the reader cannot find fails as well. The fixture remembers the working
// directory before it moves into the package folder and goes back at the end; the relative names
// and DOS paths in the tests depend on that move. One test covers media.cfg, the other the version
// files and the files that need only be there.
class PackageTest : public ::testing::Test {
 protected:
  PackageTest() : old_(fs::current_path()) { fs::current_path(VXMP_PACKAGE_DIR); }
  ~PackageTest() override { fs::current_path(old_); }
  std::string Value(std::optional<std::string_view> section, const char* key, bool prefix = false,
                    size_t size = 260, bool continuation = false) {
    std::string value;
    EXPECT_TRUE(app::GetConfigValue("media.cfg", section, key, prefix, &value, size, {}, continuation)) << key;
    return value;
  }
  std::vector<std::string> List(const char* header) {
    std::vector<std::string> entries;
    // The callback gets one entry at a time, and its false lets the reader go on to the next. The
    // upper-case file name must still find media.cfg.
    EXPECT_TRUE(app::GetConfigValue("MEDIA.CFG", std::nullopt, header, false, nullptr, 0, [&](std::string& e) {
      entries.push_back(e);
      return false;
    }));
    return entries;
  }
  fs::path old_;
};

TEST_F(PackageTest, MediaCfgHasEverySectionTheProgramReads) {
  EXPECT_EQ(Value(std::nullopt, "Package", false, 128), "Mediquill Diagnostics");
  EXPECT_EQ(Value("[CD]", "ImageName"), "diags.iso");
  EXPECT_EQ(Value("[HDD]", "ImageName"), "diags.img");
  EXPECT_EQ(Value("[DISKETTE]", "ImageName"), "floppy.img");
  // Without a section the header itself is the key, and the null value asks only whether it is
  // there.
  for (const char* header : {"[Disk1]", "[Disk2]", "[DISKETTE]", "[FLASH]", "[UP_COPY]"}) {
    EXPECT_TRUE(app::GetConfigValue("media.cfg", std::nullopt, header, false, nullptr, 0)) << header;
  }
  EXPECT_FALSE(app::GetConfigValue("media.cfg", std::nullopt, "[Disk3]", false, nullptr, 0));
  EXPECT_FALSE(app::GetConfigValue("media.cfg", std::nullopt, "[TORVALE]", false, nullptr, 0));
  EXPECT_TRUE(app::VerifyWritesWanted());
  EXPECT_EQ(List("[UP_DELETE]"), (std::vector<std::string>{"R,\\DIAGS\\OLDDIAG.TXT", "T,*.TMP", "T,VornDiag.ini"}));
  for (const std::string& entry : List("[UP_COPY]")) {
    // The source ends at the first space; an entry without one is taken whole.
    std::string source = entry.substr(0, entry.find(' '));
    EXPECT_TRUE(platform::PathExists(source)) << entry;
  }
}

TEST_F(PackageTest, VersionFilesAndReadme) {
  std::string value;
  ASSERT_TRUE(app::GetConfigValue("Version.txt", std::nullopt, "OEM Ver", true, &value, 20));
  EXPECT_EQ(value, "A05");
  ASSERT_TRUE(app::GetConfigValue("Version.txt", std::nullopt, "Computers", true, &value, 8192, {}, true));
  EXPECT_EQ(value, "Vorn Station 200, Vorn Station 300, Vorn Tower 500, Vorn Tower 700, Vorn Rack 1U;");
  std::string version;
  EXPECT_EQ(app::GetDiagVersion("DIAGS\\VornDiag.ini", version), 0u);
  EXPECT_EQ(version, "A05");
  EXPECT_TRUE(fs::exists("readme.txt"));
  EXPECT_TRUE(fs::exists("vxmp"));
}

}  // namespace
