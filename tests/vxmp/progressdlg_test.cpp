// The progress dialog: percentages, its look, the target icon, Escape, and
// the copy animation's frames.
#include "app/runmodes.h"
#include "test_util.h"
#include "ui/resource.h"
#include "update_fixture.h"
#include "widgets/artwork.h"
#include "widgets/progressdlg.h"

#include <gtest/gtest.h>

namespace {

using vxmp_test::HeadlessFixture;
using vxmp_test::ScopedRunModes;

class ProgressTest : public HeadlessFixture {
 protected:
  ProgressTest() {
    widgets::RegisterProgressAnimation();
    ui::RegisterIcon(133, ui::Image(32, 32, 0x808080));
    ui::RegisterIcon(res::kUsbIcon, ui::Image(32, 32, 0x0000FF));
    EXPECT_TRUE(dialog_.Create());
  }
  widgets::CProgressDlg dialog_;
};

TEST_F(ProgressTest, InitialisedWithTheLoopingAnimationAndADarkBlueBar) {
  const ui::ControlState* animation = dialog_.Item(1023).State();
  EXPECT_EQ(animation->animation, res::kCopyAnimation);
  EXPECT_TRUE(animation->playing);
  const ui::ControlState* bar = dialog_.Item(1020).State();
  EXPECT_EQ(bar->barColour, ui::Colour(0x910000));
  EXPECT_EQ(bar->rangeMin, 0);
  EXPECT_EQ(bar->rangeMax, 100);
  EXPECT_EQ(dialog_.Item(1027).Text(), "0%");
  EXPECT_EQ(dialog_.Item(1024).State()->icon, 133);
  EXPECT_EQ(dialog_.Caption(), "Copy Progress");
}

// Bar and text both show the clamped value, so -5 appears as 0 and 250 as 100 in both places. All
// cases share one dialog, so a call must also overwrite what the case before it left.
TEST_F(ProgressTest, SetPercentClampsTo0Through100) {
  struct Case {
    int percent, position;
    const char* text;
  } cases[] = {{-5, 0, "0%"}, {0, 0, "0%"}, {40, 40, "40%"}, {100, 100, "100%"}, {120, 100, "100%"}, {250, 100, "100%"}};
  for (const Case& c : cases) {
    dialog_.SetPercent(c.percent);
    EXPECT_EQ(dialog_.Item(1020).Pos(), c.position) << c.percent;
    EXPECT_EQ(dialog_.Item(1027).Text(), c.text) << c.percent;
  }
}

TEST_F(ProgressTest, AStatusStandsBeforeThePercentageUntilItIsCleared) {
  dialog_.SetPercent(40);
  // SetStatus redraws the text at once with the percentage set before, so 40 appears again without
  // a new SetPercent. Clearing the status later does the same with 98.
  dialog_.SetStatus("Verifying the copy");
  EXPECT_EQ(dialog_.Item(1027).Text(), "Verifying the copy: 40%");
  dialog_.SetPercent(98);
  EXPECT_EQ(dialog_.Item(1027).Text(), "Verifying the copy: 98%");
  EXPECT_EQ(dialog_.Item(1020).Pos(), 98);
  dialog_.SetStatus("");
  EXPECT_EQ(dialog_.Item(1027).Text(), "98%");
}

TEST_F(ProgressTest, EscapeAndTheCloseCommandLeaveItOpen) {
  dialog_.ShowWindow(true);
  dialog_.PressEscape();
  dialog_.HandleMessage(ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  EXPECT_TRUE(dialog_.IsOpen());
  EXPECT_FALSE(dialog_.IsEnded());
}

TEST_F(ProgressTest, TargetIconAndTheMissingIconReport) {
  dialog_.SetTargetIcon(res::kUsbIcon);
  EXPECT_EQ(dialog_.Item(1024).State()->icon, res::kUsbIcon);
  dialog_.SetTargetIcon(4711);  // no such icon: nothing shown outside verbose mode
  EXPECT_EQ(dialog_.Item(1024).State()->icon, res::kUsbIcon);
  EXPECT_TRUE(Boxes().empty());
  ScopedRunModes modes({.verbose = true});
  dialog_.SetTargetIcon(4711);
  EXPECT_EQ(vxmp_test::BoxLines(backend_),
            std::vector<std::string>{
                "BOX [Load target icon failed] LoadIcon failed with error 2: No such file or directory"});
}

TEST(CopyAnimation, PageTravelsFromTheFolderToTheDrive) {
  std::vector<ui::Image> frames = widgets::CopyAnimationFrames();
  ASSERT_EQ(frames.size(), size_t(widgets::kCopyFrameCount));
  // The page's white leftmost column, frame by frame: moving right, from
  // over the folder (left quarter) to over the drive (right quarter).
  int previous = -1;
  for (const ui::Image& frame : frames) {
    ASSERT_EQ(frame.width, widgets::kCopyFrameWidth);
    ASSERT_EQ(frame.height, widgets::kCopyFrameHeight);
    EXPECT_EQ(frame.At(0, 0), ui::kMagenta);  // the background shows through
    int left = -1;
    // Columns are the outer loop, so the first white pixel found lies in the leftmost column that
    // has one. Nothing left of the page may be pure white, or it would be taken for the page.
    for (int x = 0; x < frame.width && left < 0; ++x) {
      for (int y = 0; y < frame.height; ++y) {
        if (frame.At(x, y) == ui::Rgb(255, 255, 255)) {
          left = x;
          break;
        }
      }
    }
    // A frame without white leaves left at -1 and fails here too, as does a page that stands still
    // between two frames.
    EXPECT_GT(left, previous);
    previous = left;
  }
  EXPECT_LT(previous, widgets::kCopyFrameWidth);
  // After the loop previous holds the last frame's column, which must lie beyond three quarters of
  // the width less 10 pixels.
  EXPECT_GT(previous, widgets::kCopyFrameWidth * 3 / 4 - 10);
}

}  // namespace
