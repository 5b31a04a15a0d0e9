// The real imgforge run by vxmp's ImageToolThread, as the image flows run it: from the
// package folder, with the command line the flow builds and an empty environment. The
// image it leaves is checked with the real tools; a failure shows the table's message.
#include "app/common.h"
#include "support/tools.h"
#include "test_util.h"
#include "tools/process_runner.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using vxmp_test::HeadlessFixture;
using vxmp_test::TempFolder;

// Receives WM_IMAGE_DONE as a flow dialog does.
class Receiver : public ui::Dialog {
 public:
  explicit Receiver(std::function<void(unsigned)> done) : ui::Dialog(106) {
    OnMessage(app::WM_IMAGE_DONE, [done](uintptr_t code, intptr_t) {
      done(static_cast<unsigned>(code));
      return intptr_t(0);
    });
  }
};

class ImageToolEndToEndTest : public HeadlessFixture {
 protected:
  ImageToolEndToEndTest() {
    std::filesystem::create_symlink(IMGFORGE_BINARY, folder_.Path() / "imgforge");
    folder_.Write("Version.txt", "OEM Version: A05\n");
    folder_.Write("DIAGS/VornDiag.ini", "[DiagVersion]\nA05\n");
    folder_.Write("DIAGS/TESTS/CPU.TST", "cpu\n");
    folder_.Write("media.cfg", "[HDD]\nSource = DIAGS\nLabel = DIAGS %v\nSectors = 20480\n");
  }

  unsigned Run(const std::string& commandLine) {
    commandLine_ = commandLine;
    EXPECT_TRUE(receiver_.Create());
    params_ = {receiver_.Handle(), &commandLine_};
    EXPECT_TRUE(tools::StartImageToolThread(&params_));
    EXPECT_TRUE(backend_.RunUntil([this] { return done_; }, 60s));
    return doneCode_;
  }

  TempFolder folder_;
  Receiver receiver_{[this](unsigned code) {
    doneCode_ = code;
    done_ = true;
  }};
  std::string commandLine_;
  tools::ImageToolParams params_;
  bool done_ = false;
  unsigned doneCode_ = 0;
};

TEST_F(ImageToolEndToEndTest, HardDiskImageOfTheFlowIsWhole) {
  EXPECT_EQ(Run(tools::HddToolCommand(tools::ImageToolVersion(), "diags.img")), 0u);
  EXPECT_TRUE(Boxes().empty());
  std::string image = (folder_.Path() / "diags.img").string();
  fixture::ToolResult fsck = fixture::FsckPartition(image, 2048, 20480 - 2048);
  EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
  EXPECT_EQ(fixture::McopyOut(image, 2048, "\\DIAGS\\TESTS\\CPU.TST"), "cpu\n");
  fixture::ToolResult label = fixture::RunTool({"mlabel", "-s", "-i", fixture::MtoolsImage(image, 2048), "::"});
  EXPECT_NE(label.output.find("Volume label is DIAGS A05"), std::string::npos) << label.output;
}

TEST_F(ImageToolEndToEndTest, FailureShowsTheTableMessageAndLeavesNoImage) {
  EXPECT_EQ(Run(tools::DisketteSetToolCommand(4, "A05", "disk.img")), 15u);  // no [Disk4]
  ASSERT_EQ(Boxes().size(), 1u);
  // The table's text, then the cause the tool gave.
  EXPECT_EQ(Boxes()[0].text,
            "Cannot find the root directory specified or no files exist in the directory.\n"
            "media.cfg has no section [Disk4]");
  EXPECT_FALSE(folder_.Exists("disk.img"));
}

}  // namespace
