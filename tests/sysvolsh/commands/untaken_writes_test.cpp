// A disk that takes writes and then cannot store them: a loop device over an image in a full
// tmpfs, where the kernel accepts every write into its cache and fails it on the way to the
// file ("lost async page write"). A copy whose writes the disk did not take ends with the
// write error and says so, never with 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/requirements.h"
#include "sysvolsh/commands/commands_fixture.h"

namespace fixture {
namespace {

class UntakenWritesTest : public CommandTest {
 protected:
  void SetUp() override {
    SKIP_UNLESS(geteuid() == 0, kSystemTestsRequired, "needs root for a tmpfs and a loop device");
    std::string why;
    ASSERT_TRUE(tmpfs_.Mount((std::filesystem::path(run_.workDir()).parent_path() / "full").string(), 4, &why)) << why;
  }

  // The volume's image in the tmpfs (left sparse), the rest of the tmpfs taken, and a loop
  // device over the image as the shell's drive.
  void UseFullDisk(const Fat16Volume& volume) {
    loop_.reset();
    tmpfs_.Empty();
    DiskImage::WithVolume(volume, 2, 0xDE, kFirstSector).Save(tmpfs_.File("disk.img"));
    tmpfs_.FillUp();
    loop_ = std::make_unique<LoopDevice>();
    std::string why;
    ASSERT_TRUE(loop_->Attach(tmpfs_.File("disk.img"), false, &why)) << why;
    run_.SetDevicePath(loop_->node());
  }

  FullTmpfs tmpfs_;
  std::unique_ptr<LoopDevice> loop_;
};

TEST_F(UntakenWritesTest, ACopyTheDiskDidNotTakeEndsWithTheWriteError) {
  for (int i = 0; i < 40; ++i) WriteLocal("PKG/F" + std::to_string(i) + ".BIN", Pattern(100000, i));
  WriteLocal("BIG.BIN", Pattern(3000000, 99));
  const std::string not_taken = "Error Writing Target File\n[COPYHD2SYS]   0 File(s) Copied (0).\n\n";
  for (const char* command : {"COPYHD2SYS C:\\PKG\\*.* \\", "COPYHD2SYS C:\\BIG.BIN \\BIG.BIN"}) {
    SCOPED_TRACE(command);
    Fat16Volume v;
    v.AddFile("\\README.TXT", "hello\r\n");
    UseFullDisk(v);
    RunResult r = Run(command);
    EXPECT_EQ(r.exitCode, Seen(711)) << r.out << r.err;
    ASSERT_GE(r.out.size(), not_taken.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - not_taken.size()), not_taken);
  }
}

}  // namespace
}  // namespace fixture
