// The owner-drawn controls, painted on the headless surface.
#include "test_util.h"
#include "ui/dialog.h"
#include "ui/headless/headless.h"
#include "widgets/fontstatic.h"
#include "widgets/foobutton.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using ui::Rgb;
using vxmp_test::HeadlessFixture;
using widgets::FooButton;

constexpr int kTestBitmap = 9140;
constexpr ui::Colour kInk = Rgb(0, 0, 0);
constexpr ui::Colour kBlue = Rgb(0, 0, 255);

// 10 x 10: magenta all round a 4 x 4 black block at (3, 3) and a blue pixel.
const ui::Image& TestBitmap() {
  // Built on first use and kept for the whole run, so the returned reference stays valid and tests
  // can compare painted pixels with it.
  static const ui::Image image = [] {
    ui::Image img(10, 10, ui::kMagenta);
    for (int y = 3; y < 7; ++y) {
      for (int x = 3; x < 7; ++x) img.Set(x, y, kInk);
    }
    // Row and column 7 stay magenta between the block and this pixel. The disabled-button test
    // needs that gap to see the lit edge of the block.
    img.Set(8, 8, kBlue);
    return img;
  }();
  return image;
}

// Template 101 with a FooButton on control 1000 and the logo on 1025.
class WidgetTest : public HeadlessFixture {
 protected:
  void SetUp() override {
    // The bitmap is registered before any button asks for it by number, and the dialog is created
    // before controls are attached to it. If Create fails, the assertion ends SetUp and googletest
    // skips the test body.
    ui::RegisterBitmap(kTestBitmap, TestBitmap());
    ASSERT_TRUE(dialog_.Create());
    dialog_.ShowWindow(true);
    dialog_.Attach(1000, button_);
    dialog_.Attach(1025, logo_);
    // Both controls use the same class and the same bitmap; only the settings applied make one a
    // framed flow button and the other a plain logo.
    button_.ApplyFlowButtonSettings(kTestBitmap);
    logo_.ApplyLogoSettings(kTestBitmap);
  }
  struct Dlg : ui::Dialog {
    Dlg() : ui::Dialog(101) {
      OnCommand(1000, [this] { ++clicks[1000]; });
      OnCommand(1025, [this] { ++clicks[1025]; });
    }
    // An entry comes into being with the first click that is notified. A control that swallows its
    // clicks is therefore absent, not present with a count of 0.
    std::map<int, int> clicks;
  } dialog_;
  FooButton button_, logo_;
};

// The bitmap of a flow button stands at x = 5, vertically centred.
ui::Rect BitmapAt(const ui::ImageSurface& s) {
  // Integer division rounds down: on the 49-pixel button the top is (49 - 10) / 2 = 19.
  return {5, (s.Pixels().height - 10) / 2, 10, 10};
}

TEST_F(WidgetTest, GradientRunsFromWhiteToD8C8C8WithTheSystemFill) {
  ui::ImageSurface s = backend_.Render(dialog_, 1000);
  const ui::Image& px = s.Pixels();
  ASSERT_EQ(px.width, 249);
  ASSERT_EQ(px.height, 49);
  int x = px.width - 4;  // right of the text and of the focus rectangle
  EXPECT_EQ(px.At(x, 1), Rgb(255, 255, 255));
  // The colour in the test's name is written blue first: D8 is 216 for blue, C8 is 200 for green
  // and red. The inside runs from row 1 to row 46, and 49 - 3 = 46 is the last of it.
  EXPECT_EQ(px.At(x, px.height - 3), Rgb(200, 200, 216));  // inside ends 2 pixels above the bottom
  EXPECT_EQ(px.At(x, px.height - 1), s.System(ui::SysColour::DarkShadow));  // the frame stays
}

TEST_F(WidgetTest, GradientBandsWithoutTheSystemFillEndAt201_201_217) {
  backend_.SetSystemGradient(false);
  ui::ImageSurface s = backend_.Render(dialog_, 1000);
  const ui::Image& px = s.Pixels();
  int x = px.width - 4;
  // 46 rows inside: bands 0 to 4 are empty, so the top row has band 5,
  // 255 + (c - 255) * 5 / 255 per channel.
  EXPECT_EQ(px.At(x, 1), Rgb(254, 254, 255));
  // The last band is 254 of 255, so the end colour is not quite reached. Red is 255 - 55 * 254 /
  // 255 = 255 - 54 = 201 and blue is 255 - 39 * 254 / 255 = 255 - 38 = 217, with the divisions
  // rounded down.
  EXPECT_EQ(px.At(x, px.height - 3), Rgb(201, 201, 217));
  // Band colours only fall from top to bottom.
  for (int y = 2; y < px.height - 2; ++y) EXPECT_LE(ui::Red(px.At(x, y)), ui::Red(px.At(x, y - 1))) << y;
}

TEST(BandGradient, TallAreaGets255Bands) {
  // 510 rows over 255 bands make two rows each, so row y lies in band y / 2. Row 500 is band 250:
  // red is 255 - 55 * 250 / 255 = 255 - 53 = 202.
  ui::ImageSurface s(2, 510, 0);
  FooButton::DrawBandGradient(s, {0, 0, 2, 510}, widgets::kGradientTop, widgets::kGradientBottom);
  EXPECT_EQ(s.Pixels().At(0, 0), Rgb(255, 255, 255));
  EXPECT_EQ(s.Pixels().At(0, 1), Rgb(255, 255, 255));
  EXPECT_EQ(s.Pixels().At(0, 2), Rgb(255, 255, 255));  // band 1: 255 - 55 / 255 is still 255
  EXPECT_EQ(s.Pixels().At(1, 500), Rgb(202, 202, 217));  // band 250
  EXPECT_EQ(s.Pixels().At(1, 508), Rgb(201, 201, 217));
  EXPECT_EQ(s.Pixels().At(1, 509), Rgb(201, 201, 217));
}

TEST_F(WidgetTest, MagentaPixelsOfTheBitmapStayTransparent) {
  ui::ImageSurface s = backend_.Render(dialog_, 1000);
  ui::Rect b = BitmapAt(s);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      ui::Colour shown = s.Pixels().At(b.x + x, b.y + y);
      ui::Colour source = TestBitmap().At(x, y);
      if (source == ui::kMagenta) {
        EXPECT_NE(shown, ui::kMagenta) << x << "," << y;
        // White and the end colour both have equal red and green and at least as much blue, and so
        // does every shade between them. Magenta, with full red and no green, would fail this.
        EXPECT_EQ(ui::Red(shown), ui::Green(shown));  // the gradient shows through
        EXPECT_GE(ui::Blue(shown), ui::Red(shown));
      } else {
        EXPECT_EQ(shown, source) << x << "," << y;
      }
    }
  }
}

TEST_F(WidgetTest, LogoIsCentredWithoutFrameAndSwallowsTheMouse) {
  ui::ImageSurface s = backend_.Render(dialog_, 1025);
  const ui::Image& px = s.Pixels();
  // The logo is centred both ways, unlike a flow button's bitmap, which keeps to x = 5.
  int left = (px.width - 10) / 2, top = (px.height - 10) / 2;
  EXPECT_EQ(px.At(left + 3, top + 3), kInk);
  EXPECT_EQ(px.At(left + 8, top + 8), kBlue);
  EXPECT_EQ(px.At(0, 0), s.System(ui::SysColour::ButtonFace));  // no frame, no gradient
  EXPECT_TRUE(s.Texts().empty());
  dialog_.ClickControl(1025);
  // The click on 1000 is the control sample: it shows that clicks are counted at all, so the
  // missing entry for 1025 means that the logo swallowed its own.
  dialog_.ClickControl(1000);
  EXPECT_EQ(dialog_.clicks, (std::map<int, int>{{1000, 1}}));
}

TEST_F(WidgetTest, CentredTextStandsRightOfTheBitmap) {
  ui::ImageSurface s = backend_.Render(dialog_, 1000);
  ASSERT_EQ(s.Texts().size(), 1u);
  const auto& run = s.Texts()[0];
  EXPECT_EQ(run.text, "Install to a USB Flash Drive");
  // The headless surface counts 6 pixels a character here, so the 28 characters take 168. The text
  // is centred in what the bitmap leaves: 15 + (249 - 15 - 168) / 2 = 48.
  int width = 6 * int(run.text.size());
  int spaceLeft = 5 + 10;
  EXPECT_EQ(run.x, spaceLeft + (249 - spaceLeft - width) / 2);
  EXPECT_EQ(run.y, (49 - 13) / 2);
  EXPECT_EQ(run.colour, s.System(ui::SysColour::ButtonText));
}

TEST_F(WidgetTest, LongTextEndsWithAnEllipsis) {
  // 60 characters need 360 pixels, but only 249 - 15 = 234 are free beside the bitmap. That is
  // room for 39 characters, the three dots included.
  dialog_.Item(1000).SetText(std::string(60, 'W'));
  ui::ImageSurface s = backend_.Render(dialog_, 1000);
  ASSERT_EQ(s.Texts().size(), 1u);
  EXPECT_EQ(s.Texts()[0].text.substr(s.Texts()[0].text.size() - 3), "...");
  EXPECT_LE(6 * int(s.Texts()[0].text.size()), 249 - 15);
}

TEST_F(WidgetTest, DisabledButtonShowsAnEmbossedBitmapAndEngravedText) {
  // Rendered before the button is disabled, as the reference for pixels that must not change.
  ui::ImageSurface enabled = backend_.Render(dialog_, 1000);
  dialog_.Item(1000).Enable(false);
  ui::ImageSurface s = backend_.Render(dialog_, 1000);
  ui::Rect b = BitmapAt(s);
  const ui::Image& px = s.Pixels();
  ui::Colour shadow = s.System(ui::SysColour::Shadow), highlight = s.System(ui::SysColour::Highlight);
  for (int y = 3; y < 7; ++y) {
    for (int x = 3; x < 7; ++x) EXPECT_EQ(px.At(b.x + x, b.y + y), shadow) << x << "," << y;
  }
  // The light copy lies one pixel right of and below the dark pixels, with the shadow copy on top.
  // It shows only where no dark pixel covers it: (7, 7) is lit by (6, 6), and (7, 4) by (6, 3).
  EXPECT_EQ(px.At(b.x + 7, b.y + 7), highlight);  // the lit edge below and right of the block
  EXPECT_EQ(px.At(b.x + 7, b.y + 4), highlight);
  EXPECT_EQ(px.At(b.x + 8, b.y + 8), shadow);     // blue is dark too
  EXPECT_EQ(px.At(b.x + 1, b.y + 1), enabled.Pixels().At(b.x + 1, b.y + 1));  // transparent stays so
  // Texts come in drawing order: the highlight copy goes first, one pixel right and down, and the
  // grey text over it gives the engraved look.
  ASSERT_EQ(s.Texts().size(), 2u);
  EXPECT_EQ(s.Texts()[0].colour, highlight);
  EXPECT_EQ(s.Texts()[1].colour, s.System(ui::SysColour::GrayText));
  EXPECT_EQ(s.Texts()[0].x, s.Texts()[1].x + 1);
  EXPECT_EQ(s.Texts()[0].y, s.Texts()[1].y + 1);
}

TEST(FooButtonPaint, PressedMovesBitmapAndTextAndFocusDrawsTheRectangle) {
  // There is no fixture here, so the test registers the bitmap itself and calls Paint with a
  // hand-made context.
  ui::RegisterBitmap(kTestBitmap, TestBitmap());
  FooButton b;
  b.ApplyFlowButtonSettings(kTestBitmap);
  ui::DrawContext context{{0, 0, 100, 30}, "Go", false, false, false};
  ui::ImageSurface normal(100, 30, 0), pressed(100, 30, 0), focused(100, 30, 0);
  b.Paint(normal, context);
  context.selected = true;
  b.Paint(pressed, context);
  // Reset so that the next picture shows the effect of the focus alone, without the shift of a
  // pressed button.
  context.selected = false;
  context.focused = true;
  b.Paint(focused, context);
  int by = (30 - 10) / 2;
  EXPECT_EQ(normal.Pixels().At(5 + 3, by + 3), kInk);
  // Pressing moves the bitmap by (1, 1). The place of block pixel (3, 3) now holds the transparent
  // (2, 2), and the block's corner is found at (4, 4).
  EXPECT_NE(pressed.Pixels().At(5 + 3, by + 3), kInk);
  EXPECT_EQ(pressed.Pixels().At(5 + 4, by + 4), kInk);
  EXPECT_EQ(pressed.Texts()[0].x, normal.Texts()[0].x + 1);
  // Focus rectangle: from 4 right of the bitmap, 4 inside top and bottom.
  EXPECT_EQ(focused.Pixels().At(15 + 4, 4), focused.System(ui::SysColour::ButtonText));
  EXPECT_NE(normal.Pixels().At(15 + 4, 4), normal.System(ui::SysColour::ButtonText));
  // The context still says focused, so only the focus mode can suppress the rectangle. The picture
  // must then equal the normal one in every pixel.
  b.SetFocusMode(0);
  ui::ImageSurface unfocused(100, 30, 0);
  b.Paint(unfocused, context);
  EXPECT_EQ(unfocused.Pixels().pixels, normal.Pixels().pixels);
}

TEST(FontStatic, StyleFlagsAccumulateAndAlignmentIsSetAnew) {
  widgets::CFontStatic s;
  EXPECT_EQ(s.PaintFont().face, "MS Sans Serif");
  EXPECT_EQ(s.PaintFont().height, 8);
  s.SetFontStyle("", 15, 0xFF0000, widgets::kFontUnderline | widgets::kAlignCentre);
  // Drops the underline flag and changes the alignment, to show the difference: the underline of
  // the first call stays in force, while centre gives way to right.
  s.SetFontStyle("", 18, 0, widgets::kFontBold | widgets::kAlignRight);
  ui::Font f = s.PaintFont();
  EXPECT_EQ(f.face, "");
  EXPECT_EQ(f.height, 18);
  EXPECT_EQ(f.weight, 900);
  EXPECT_TRUE(f.underline);  // never cleared
  EXPECT_FALSE(f.italic);
  EXPECT_EQ(s.Alignment(), ui::Align::Right);
  // With both alignment flags given, centre wins; with neither, as below, the text goes back to
  // the left.
  s.SetFontStyle("", 18, 0, widgets::kAlignCentre | widgets::kAlignRight);
  EXPECT_EQ(s.Alignment(), ui::Align::Centre);
  s.SetFontStyle("", 18, 0, 0);
  EXPECT_EQ(s.Alignment(), ui::Align::Left);
}

TEST(FontStatic, PaintsWrappedTextInItsColourOnItsBackground) {
  widgets::CFontStatic s;
  s.SetFontStyle("", 10, Rgb(255, 0, 0), widgets::kFontBold | widgets::kAlignCentre);
  ui::ImageSurface surface(100, 40, 0);
  // The text has 50 characters, 250 pixels at 5 each, for a width of 100. A line holds at most 20
  // characters, and each line is centred on its own: one of 19 would start at (100 - 95) / 2 = 2.
  s.Paint(surface, {{0, 0, 100, 40}, "WARNING - All data on the diskette will be erased!", false, false, false});
  EXPECT_EQ(surface.Pixels().At(0, 0), surface.System(ui::SysColour::ButtonFace));
  ASSERT_GE(surface.Texts().size(), 2u);  // 5 pixels a character: wrapped
  for (const auto& run : surface.Texts()) {
    EXPECT_EQ(run.colour, Rgb(255, 0, 0));
    EXPECT_EQ(run.font.weight, 900);
    EXPECT_EQ(run.font.face, "");
    EXPECT_LE(int(run.text.size()) * 5, 100);
    EXPECT_EQ(run.x, (100 - int(run.text.size()) * 5) / 2);
  }
  s.SetBackColour(Rgb(1, 2, 3));
  ui::ImageSurface back(10, 10, 0);
  s.Paint(back, {{0, 0, 10, 10}, "", false, false, false});
  EXPECT_EQ(back.Pixels().At(9, 9), Rgb(1, 2, 3));
}

// A suite of its own, because googletest does not let TEST and TEST_F share a suite name, and this
// case needs the fixture's record of message boxes.
class FontStaticBoxTest : public HeadlessFixture {};

TEST_F(FontStaticBoxTest, FontThatCannotBeCreatedShowsTheMessageAndNoText) {
  widgets::CFontStatic s;
  ui::ImageSurface surface(50, 20, 0);
  // Has to come before Paint, which is where the font is asked for.
  surface.FailFonts();
  s.Paint(surface, {{0, 0, 50, 20}, "text", false, false, false});
  EXPECT_TRUE(surface.Texts().empty());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(ui::FormatEvent(Boxes()[0]), "BOX [Error] A call to CreateFont failed.");
}

TEST_F(WidgetTest, HoverFontStaticHoversBetweenHoverAndLeave) {
  widgets::CHoverFontStatic link;
  dialog_.Attach(1007, link);
  EXPECT_FALSE(link.IsHovering());
  backend_.MouseMove(1007);
  // Hovering is reported some time after the move, so the message loop has to run until it
  // arrives, for 10 seconds at most. Leaving takes effect at once and is checked below without the
  // loop.
  ASSERT_TRUE(backend_.RunUntil([&] { return link.IsHovering(); }, 10s));
  EXPECT_TRUE(link.IsTracking());
  backend_.MouseMove(1007);  // already tracking: no second request
  backend_.MouseLeave(1007);
  EXPECT_FALSE(link.IsHovering());
  EXPECT_FALSE(link.IsTracking());
  dialog_.ClickControl(1007);  // a font static notifies its clicks
  // Dlg has handlers for 1000 and 1025 only, so a click on 1007 leaves no entry in the map.
  EXPECT_EQ(dialog_.clicks.count(1007), 0u);
}

}  // namespace
