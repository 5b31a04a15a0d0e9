// Local files on Windows: reparse points never followed for what the shell writes, no
// device or folder read as a source, file times carried over, the log in text mode, DOS
// names taken as they are, an image file shared for reading only.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/file_device.h"
#include "platform/local_path.h"
#include "platform/platform.h"
#include "sysvolsh/win32/fake_win32.h"
#include "sysvolsh/win32/temp_folder.h"

namespace fixture {
namespace {

class LocalFiles : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return folder_.File(name); }
  void Write(const std::string& path, const std::string& bytes) { WriteWholeFile(path, bytes); }
  std::string Read(const std::string& path) { return ReadWholeFile(path); }

  TempFolder folder_;
  const std::string& dir_ = folder_.path();
};

TEST_F(LocalFiles, WhatTheShellWritesNeverFollowsAReparsePoint) {
  std::string link = Path("link.txt");
  Write(link, "what the link leads to");
  FakeWin32 fake;
  fake.reparse_points.insert(link);
  struct Case {
    const char* what;
    int (*open)(const std::string&, int*);
  } cases[] = {
      {"a copy's target", platform::CreateForWriting},
      {"an appended file", platform::OpenForAppending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int error = 0;
    EXPECT_LT(c.open(link, &error), 0);
    EXPECT_EQ(error, ELOOP);
    EXPECT_NE(fake.create_flags[link] & FILE_FLAG_OPEN_REPARSE_POINT, 0u);
  }
  EXPECT_FALSE(platform::AppendToFile(link, "log line\n"));
  EXPECT_FALSE(platform::CreateEmptyFile(link));
  EXPECT_EQ(Read(link), "what the link leads to");
  // A temporary file is made afresh: any name already there, a link too, is refused.
  int error = 0;
  EXPECT_LT(platform::CreateExclusive(link, &error), 0);
  EXPECT_EQ(error, EEXIST);
}

TEST_F(LocalFiles, OnlyARegularFileIsReadAsASource) {
  std::string file = Path("source.bin");
  Write(file, std::string(1500, 'x'));
  ::CreateDirectoryA((dir_ + "\\sub").c_str(), nullptr);
  int error = 0;
  uint64_t size = 0;
  int fd = platform::OpenForReading(file, &error, &size);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(size, 1500u);
  platform::CloseFile(fd);
  for (std::string odd : {dir_ + "\\sub", std::string("NUL")}) {
    SCOPED_TRACE(odd);
    error = 0;
    EXPECT_LT(platform::OpenForReading(odd, &error), 0);
    EXPECT_EQ(error, platform::kNotRegularFile);
  }
  error = 0;
  EXPECT_LT(platform::OpenForReading(dir_ + "\\missing.bin", &error), 0);
  EXPECT_EQ(error, ENOENT);
}

TEST_F(LocalFiles, ATargetIsEmptiedAndWrittenAtItsPlaces) {
  std::string target = Path("target.bin");
  Write(target, "old and longer content");
  int error = 0;
  int fd = platform::CreateForWriting(target, &error);
  ASSERT_GE(fd, 0) << error;
  const std::string bytes = "new";
  EXPECT_TRUE(platform::WriteAll(fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error));
  EXPECT_EQ(platform::WriteAt(fd, 10, reinterpret_cast<const uint8_t*>("!"), 1, &error), 1);
  platform::CloseFile(fd);
  EXPECT_EQ(Read(target), std::string("new") + std::string(7, '\0') + "!");
  fd = platform::OpenForReading(target, &error);
  uint8_t back[32];
  EXPECT_EQ(platform::ReadAt(fd, 10, back, sizeof back, &error), 1);
  EXPECT_EQ(platform::ReadAt(fd, 11, back, sizeof back, &error), 0);
  platform::CloseFile(fd);
}

TEST_F(LocalFiles, TheLogIsWrittenInTextMode) {
  std::string log = Path("sysvolsh.log");
  ASSERT_TRUE(platform::AppendToFile(log, "[tag] one\n"));
  ASSERT_TRUE(platform::AppendToFile(log, "two\nthree\n"));
  EXPECT_EQ(Read(log), "[tag] one\r\ntwo\r\nthree\r\n");
}

TEST_F(LocalFiles, CreationAccessAndWriteTimesAreCarriedOver) {
  std::string source = Path("source.txt"), target = Path("target.txt");
  Write(source, "s");
  Write(target, "t");
  HANDLE h = ::CreateFileA(source.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME created{0x12345670, 0x01D00000}, accessed{0x22345670, 0x01D10000}, written{0x32345670, 0x01D20000};
  ASSERT_TRUE(::SetFileTime(h, &created, &accessed, &written));
  ::CloseHandle(h);
  // Where the file system keeps no creation time (wine on Linux), only the other two count.
  FILETIME kept{};
  h = ::CreateFileA(source.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ::GetFileTime(h, &kept, nullptr, nullptr);
  ::CloseHandle(h);
  const bool creation_kept = ::CompareFileTime(&kept, &created) == 0;
  platform::FileTimes times;
  ASSERT_TRUE(platform::GetFileTimes(source, &times));
  ASSERT_TRUE(platform::SetFileTimes(target, times));
  h = ::CreateFileA(target.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME c{}, a{}, w{};
  ASSERT_TRUE(::GetFileTime(h, &c, &a, &w));
  ::CloseHandle(h);
  if (creation_kept) {
    EXPECT_EQ(::CompareFileTime(&c, &created), 0);
  }
  EXPECT_EQ(::CompareFileTime(&a, &accessed), 0);
  EXPECT_EQ(::CompareFileTime(&w, &written), 0);
}

TEST_F(LocalFiles, FolderListingsMatchDosWildcardsInNameOrder) {
  for (const char* n : {"b.EXE", "A.exe", "c.txt", "readme"}) Write(Path(n), "x");
  ::CreateDirectoryA((dir_ + "\\sub").c_str(), nullptr);
  std::vector<platform::LocalEntry> found;
  ASSERT_TRUE(platform::FindLocalEntries(dir_ + "\\", "*.exe", &found));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "A.exe");
  EXPECT_EQ(found[1].name, "b.EXE");
  found.clear();
  ASSERT_TRUE(platform::FindLocalEntries(dir_, "*.*", &found));
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found[4].name, "sub");
  EXPECT_TRUE(found[4].directory);
  EXPECT_FALSE(platform::FindLocalEntries(dir_ + "\\missing", "*.*", &found));
}

TEST_F(LocalFiles, DosNamesAreTheSystemsOwn) {
  EXPECT_EQ(HostPath("C:\\UP\\x.txt"), "C:\\UP\\x.txt");
  EXPECT_EQ(HostPath("a/b\\c"), "a\\b\\c");
  EXPECT_EQ(HostPath(""), ".");
  EXPECT_EQ(platform::DefaultLogPath(), platform::WorkingDirectory() + "\\sysvolsh.log");
  // Names ignore case on the system itself.
  std::string file = Path("MixedCase.TXT");
  Write(file, "x");
  EXPECT_TRUE(platform::IsRegularFile(HostPath(dir_ + "\\mixedcase.txt")));
}

TEST_F(LocalFiles, AnImageIsSharedForReadingOnlyAndNeverGrows) {
  std::string image = Path("disk.img");
  Write(image, std::string(4 * 512, '\0'));
  int error = 0;
  std::unique_ptr<SectorDevice> first = OpenFileDevice(image, &error);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->DriveAccess(), SectorDevice::Access::kOwn);
  // The system refuses a second writer, whatever name it gives.
  std::string other_name = image;
  for (char& c : other_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::unique_ptr<SectorDevice> second = OpenFileDevice(other_name, &error);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->DriveAccess(), SectorDevice::Access::kHeld);
  second.reset();
  uint8_t sector[512] = {1};
  ASSERT_TRUE(first->MoveFilePointer(3 * 512, true));
  EXPECT_EQ(first->Write(sector, 512, &error), 512);
  EXPECT_EQ(first->Write(sector, 512, &error), -1);
  EXPECT_EQ(error, ERROR_HANDLE_EOF);
  first.reset();
  EXPECT_EQ(Read(image).size(), 4u * 512);
}

}  // namespace
}  // namespace fixture
