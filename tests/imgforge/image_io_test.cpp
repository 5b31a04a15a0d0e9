// The file layer under imgforge on a real file system, the same cases for its POSIX and
// its Win32 unit (the Windows build runs them under wine): what a listing says matches
// what opening the entry finds, nothing but a regular file is read or written, and an
// image is a temporary file beside its target until it is committed over it.
#include "platform/image_io.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace imgforge::platform {
namespace {

namespace fs = std::filesystem;

// Every test gets a folder of its own holding DATA.BIN, 70000 bytes of 'd', and SUB with an empty
// file in it. The tests count entries and compare bytes against exactly this content, so a file
// added in the constructor changes what they and Others expect.
class ImageIoTest : public ::testing::Test {
 protected:
  ImageIoTest() {
    std::random_device random;
    // The random number keeps runs that share the temporary folder out of each other's files; the
    // destructor removes the whole folder.
    dir_ = fs::temp_directory_path() / ("image_io_test." + std::to_string(random()));
    fs::create_directories(dir_ / "SUB");
    Write("DATA.BIN", std::string(70000, 'd'));
    Write("SUB/EMPTY.TXT", "");
  }
  ~ImageIoTest() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the caller goes on to open or list it.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  Folder Open() const {
    int error = 0;
    std::optional<Folder> folder = Folder::OpenPath(dir_.string(), &error);
    EXPECT_TRUE(folder) << ErrorText(error);
    return std::move(*folder);
  }

  fs::path dir_;
};

// What the folder holds besides DATA.BIN and SUB.
std::vector<std::string> Others(const fs::path& dir) {
  // Names come in the order the directory gives them, which is unspecified: compare the whole
  // result only where at most one name is expected, otherwise its size.
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name != "DATA.BIN" && name != "SUB") names.push_back(name);
  }
  return names;
}

TEST_F(ImageIoTest, AListingSaysWhatOpeningFinds) {
  Folder folder = Open();
  int error = 0;
  std::optional<std::vector<FolderEntry>> entries = folder.List(&error);
  ASSERT_TRUE(entries) << ErrorText(error);
  ASSERT_EQ(entries->size(), 2u);
  // A listing has no order to rely on; sorted by name, DATA.BIN is entry 0 and SUB entry 1 for the
  // checks below.
  std::sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  EXPECT_EQ((*entries)[0].name, "DATA.BIN");
  EXPECT_EQ((*entries)[0].type, EntryType::Regular);
  EXPECT_EQ((*entries)[0].size, 70000u);
  EXPECT_EQ((*entries)[1].name, "SUB");
  EXPECT_EQ((*entries)[1].type, EntryType::Directory);

  std::optional<SourceFile> file = SourceFile::Open(folder, "DATA.BIN", &error);
  ASSERT_TRUE(file) << ErrorText(error);
  EXPECT_EQ(file->Size(), 70000u);
  EXPECT_EQ(file->Id(), (*entries)[0].id);  // the tree's check that a file is still the one listed
  std::vector<uint8_t> buffer(100000);
  size_t total = 0;
  // A read may return less than the buffer holds, so the counts are added up until 0 at the end of
  // the file. A negative count ends the loop too, and the total then falls short of 70000.
  for (int64_t n; (n = file->Read(buffer, &error)) > 0;) total += static_cast<size_t>(n);
  EXPECT_EQ(total, 70000u);

  std::optional<Folder> sub = folder.OpenChild("SUB", &error);
  ASSERT_TRUE(sub) << ErrorText(error);
  entries = sub->List(&error);
  ASSERT_TRUE(entries) << ErrorText(error);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "EMPTY.TXT");
  EXPECT_EQ((*entries)[0].size, 0u);
}

TEST_F(ImageIoTest, OnlyWhatIsAskedForIsOpened) {
  Folder folder = Open();
  int error = 0;
  EXPECT_FALSE(SourceFile::Open(folder, "SUB", &error));
  EXPECT_NE(error, 0);
  // Cleared before the next call, so that a nonzero value afterwards comes from that call and not
  // from the one before.
  error = 0;
  EXPECT_FALSE(SourceFile::Open(folder, "MISSING.BIN", &error));
  EXPECT_NE(error, 0);
  error = 0;
  EXPECT_FALSE(folder.OpenChild("DATA.BIN", &error));
  EXPECT_NE(error, 0);
  EXPECT_FALSE(ImageFile::Create(Path("SUB"), &error));
  EXPECT_TRUE(fs::is_directory(dir_ / "SUB"));
#ifdef _WIN32
  // Windows reserves device names such as NUL and COM1 inside any folder too, and COM1 even with
  // an extension, so a path in the test folder can still mean a device.
  const std::vector<std::string> devices = {"\\\\.\\PhysicalDrive0", Path("NUL"), Path("com1.img")};
#else
  const std::vector<std::string> devices = {"/dev/null"};
#endif
  for (const std::string& device : devices) {
    error = 0;
    EXPECT_FALSE(ImageFile::Create(device, &error)) << device << " taken for an image file";
    EXPECT_NE(error, 0);
    // System messages on Windows usually end in a line break, which must not reach the text.
    EXPECT_EQ(ErrorText(error).find('\n'), std::string::npos) << ErrorText(error);
  }
  EXPECT_EQ(Others(dir_), std::vector<std::string>{}) << "nothing made for a device";
}

TEST_F(ImageIoTest, AnImageReplacesItsTargetOnlyWhenCommitted) {
  int error = 0;
  std::optional<ImageFile> image = ImageFile::Create(Path("DATA.BIN"), &error);
  ASSERT_TRUE(image) << ErrorText(error);
  // Smaller than the 70000 bytes of the target, so the size after the commit shows whether the old
  // file was replaced or merely written over.
  ASSERT_EQ(image->SetSize(4096), 0);
  const std::vector<uint8_t> bytes = {'a', 'b', 'c'};
  uint64_t written = 0;
  ASSERT_EQ(image->Write(1000, bytes, &written), 0);
  EXPECT_EQ(written, 3u);
  // Appending keeps a position of its own, which the write at 1000 does not move: the two calls
  // fill bytes 0 to 5.
  ASSERT_EQ(image->Append(bytes), 0);
  ASSERT_EQ(image->Append(bytes), 0);
  EXPECT_EQ(image->Appended(), 6u);
  EXPECT_EQ(Read("DATA.BIN"), std::string(70000, 'd')) << "the target stays as it is until the commit";
  EXPECT_EQ(Others(dir_).size(), 1u) << "the image is one temporary file beside it";
  ASSERT_EQ(image->Commit(), 0);
  std::string committed = Read("DATA.BIN");
  ASSERT_EQ(committed.size(), 4096u);
  EXPECT_EQ(committed.substr(0, 6), "abcabc");
  EXPECT_EQ(committed.substr(1000, 3), "abc");
  // The gap between the appended bytes and the write, 6 + 994 = 1000, was never written and reads
  // as zeros.
  EXPECT_EQ(committed.substr(6, 994), std::string(994, '\0'));
  // Destroying a committed image leaves nothing beside the target; the comparison with the
  // committed bytes further down shows the target survives as well.
  image.reset();
  EXPECT_TRUE(Others(dir_).empty());

  // Not committed: gone with its object, the target as it was.
  image = ImageFile::Create(Path("DATA.BIN"), &error);
  ASSERT_TRUE(image) << ErrorText(error);
  ASSERT_EQ(image->Append(bytes), 0);
  image.reset();
  EXPECT_EQ(Read("DATA.BIN"), committed);
  EXPECT_TRUE(Others(dir_).empty());
}

TEST_F(ImageIoTest, AKilledRunsTemporaryFileGoesButNotOneInUse) {
  // No object holds this file, unlike the one that the first image keeps open below; its ending is
  // 16 hex digits, which "notmine" is not.
  Write(".DATA.BIN.imgforge-0123456789abcdef", "left by a killed run");
  Write(".DATA.BIN.imgforge-notmine", "another name");
  int error = 0;
  std::optional<ImageFile> first = ImageFile::Create(Path("DATA.BIN"), &error);
  ASSERT_TRUE(first) << ErrorText(error);
  std::vector<std::string> left = Others(dir_);
  // The two are the "notmine" file and the temporary file of the first image.
  EXPECT_EQ(left.size(), 2u) << "the killed run's file is removed, a name not of its kind stays";
  EXPECT_TRUE(fs::exists(dir_ / ".DATA.BIN.imgforge-notmine"));
  // A second run for the same target leaves the first one's file alone.
  std::optional<ImageFile> second = ImageFile::Create(Path("DATA.BIN"), &error);
  ASSERT_TRUE(second) << ErrorText(error);
  // One more than before: "notmine" and a temporary file for each of the two images.
  EXPECT_EQ(Others(dir_).size(), 3u);
  second.reset();
  first.reset();
  EXPECT_EQ(Others(dir_), std::vector<std::string>{".DATA.BIN.imgforge-notmine"});
}

}  // namespace
}  // namespace imgforge::platform
