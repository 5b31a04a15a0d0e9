// The About box, the readme viewer and the release information, with the
// files of their edge cases.
#include "app/artwork.h"
#include "app/infodlgs.h"
#include "app/version.h"
#include "test_util.h"
#include "ui/dialog.h"
#include "ui/headless/headless.h"
#include "ui/resource.h"

#include <gtest/gtest.h>

namespace {

using vxmp_test::HeadlessFixture;
using vxmp_test::TempFolder;

class InfoDialogTest : public HeadlessFixture {
 protected:
  void SetUp() override { app::RegisterArtwork(); }
  TempFolder folder_;
};

// ---- About ----

TEST(VersionResource, HoldsTheProgramsVersion) {
  std::string_view block = app::VersionResource();
  EXPECT_EQ(app::QueryVersionValue(block, "\\StringFileInfo\\040904e4\\FileVersion"), "3.2.2");
  EXPECT_EQ(app::QueryVersionValue(block, "\\StringFileInfo\\040904E4\\ProductVersion"), "3.2.2");
  EXPECT_EQ(app::QueryVersionValue(block, "\\StringFileInfo\\040904e4\\FileDescription"), "Mediquill");
  EXPECT_EQ(app::QueryVersionValue(block, "\\"), "3.2.2.0");
  EXPECT_EQ(app::QueryVersionValue(block, "\\StringFileInfo\\040704e4\\FileVersion"), std::nullopt);
  // A block cut inside an entry yields nothing from there on.
  EXPECT_EQ(app::QueryVersionValue(block.substr(0, 12), "\\StringFileInfo\\040904e4\\FileVersion"), std::nullopt);
}

TEST_F(InfoDialogTest, AboutShowsVersionAndProductLine) {
  using namespace std::string_literals;
  // An entry is a key, a zero byte, a value and another zero byte. fv and fd already hold the key
  // with its zero, so fv + '\0' is an entry whose value is empty.
  const std::string fv = "\\StringFileInfo\\040904e4\\FileVersion"s + '\0';
  const std::string fd = "\\StringFileInfo\\040904e4\\FileDescription"s + '\0';
  struct Case {
    std::string resource;
    const char* media;
    const char* version;
    const char* product;
  };
  // The product line takes Package from media.cfg first, then FileDescription, then the template's
  // text: Vorn Kit beats Mediquill, and the empty Package lets Other through.
  const Case cases[] = {
      {std::string(app::VersionResource()), nullptr, "Version 3.2.2", "Mediquill"},
      {std::string(app::VersionResource()), "[CD]\nPackage = Vorn Kit\n", "Version 3.2.2", "Vorn Kit"},
      // 24 characters at most: "Version " and 16 of the value.
      {fv + "10.20.30.40.50.60.70" + '\0' + fd + "Other" + '\0', "Package =\n", "Version 10.20.30.40.50.6", "Other"},
      // Empty or missing values leave the template's texts.
      {fv + '\0' + fd + '\0', nullptr, "Version Unknown", "Mediquill"},
      {"", nullptr, "Version Unknown", "Mediquill"},
  };
  for (const Case& c : cases) {
    // A folder of its own for each case, so that one without a media.cfg cannot read the file of
    // the case before.
    TempFolder folder;
    if (c.media != nullptr) folder.Write("media.cfg", c.media);
    app::CAboutDlg about(c.resource);
    ASSERT_TRUE(about.Create());
    EXPECT_EQ(about.Item(1008).Text(), c.version);
    EXPECT_EQ(about.Item(1039).Text(), c.product);
    EXPECT_EQ(about.FocusedControl(), ui::IDOK);
    about.DestroyWindow();
  }
}

TEST_F(InfoDialogTest, AboutLogoIsTheLogoBitmapWhole) {
  app::CAboutDlg about;
  ASSERT_TRUE(about.Create());
  // Whole: it fits the About box's smaller logo area too.
  EXPECT_TRUE(vxmp_test::ShowsCentred(backend_.Render(about, 1026), *ui::FindBitmap(res::kLogoBitmap)));
}

// ---- readme ----

TEST_F(InfoDialogTest, ReadmeShowsTheFileByteForByteOrWhatWentWrong) {
  // The page ends in a line break instead of x, so a byte lost or doubled where two pages meet
  // would show. The 4096 and 8192 bytes used below leave no part page over.
  std::string page(4096, 'x');
  page[4095] = '\n';
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no readme.txt
    std::string shown;
  };
  // A missing file and an empty one get different messages, hence the optional. The zero-byte case
  // gives its length, 5 + 1 + 4 = 10, because a string built from the literal alone would stop at
  // the zero and never test it.
  const Case cases[] = {
      {"missing", std::nullopt, "Error trying to open the readme file."},
      {"empty", "", "The readme file length is 0."},
      {"line ends kept", "Line 1\r\nLine 2\nLast", "Line 1\r\nLine 2\nLast"},
      {"one page exactly", page, page},
      {"two pages exactly", page + page, page + page},
      {"zero byte ends the text", std::string("Up to\0here", 10), "Up to"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    if (c.content) folder.Write("readme.txt", *c.content);
    app::CReadMeDlg readme;
    ASSERT_TRUE(readme.Create()) << c.name;
    EXPECT_EQ(readme.Item(1038).Text(), c.shown) << c.name;
    readme.DestroyWindow();
  }
}

TEST_F(InfoDialogTest, ReadmeThatCannotBeReadSaysSo) {
  // Taking away read permission would not do here: root reads the file anyway, and other users
  // fail at the opening, which has its own message.
  std::filesystem::create_directory(folder_.Path() / "readme.txt");  // opens, but reads fail
  EXPECT_EQ(app::CReadMeDlg::ReadmeText(), "Error reading the readme file.");
}

TEST_F(InfoDialogTest, ReadmeIsBlackOnWhiteInTenPointCourier) {
  folder_.Write("readme.txt", "text");
  app::CReadMeDlg readme;
  ASSERT_TRUE(readme.Create());
  const ui::ControlState* edit = readme.Item(1038).State();
  // The font is optional in the state, so it is checked before it is read. Its size is in tenths
  // of a point, 100 for 10 points.
  ASSERT_TRUE(edit->font.has_value());
  EXPECT_EQ(edit->font->face, "Courier New");
  EXPECT_EQ(edit->font->pointSize10, 100);
  EXPECT_EQ(edit->textColour, ui::Rgb(0, 0, 0));
  EXPECT_EQ(edit->backColour, ui::Rgb(255, 255, 255));
  EXPECT_EQ(readme.FocusedControl(), 1038);  // the framework's default focus
}

// ---- release information ----

// n entries of 40 characters: each fills a line of the list on its own.
std::string Entries(int n) {
  std::string list;
  // An entry is 38 equal letters and one digit: Entries(2) is 38 A's, 0, a comma and a space, 38
  // B's and 1. The differing letters show which entry is lost or out of place.
  for (int i = 0; i < n; ++i) list += (i ? ", " : "") + std::string(38, char('A' + i)) + std::to_string(i % 10);
  return list;
}

TEST_F(InfoDialogTest, ReleaseInformationShowsVersionAndComputers) {
  struct Case {
    const char* name;
    std::optional<std::string> version;  // Version.txt
    const char* oem;
    std::string list;
    bool scrollBar;
  };
  // Separators at the end are dropped, and indented lines join the list until a line such as
  // Other: starts a new key. Separators alone give an empty list, a missing Computers line gives
  // Unknown. The scroll bar comes between eight and nine lines.
  const Case cases[] = {
      {"tail of separators", "OEM Ver: A05\nComputers: P1, P2, ;\n", "A05", "P1, P2", false},
      {"continuation lines", "Computers: P1, P2,\n  P3,\n  P4;\nOther: x\n", "Unknown", "P1, P2, P3, P4", false},
      {"only separators", "OEM Version: B1\nComputers: , ; ,\n", "B1", "", false},
      {"no Computers", "OEM Ver: A05\n", "A05", "Unknown", false},
      {"no Version.txt", std::nullopt, "Unknown", "Unknown", false},
      {"eight lines", "Computers: " + Entries(8) + "\n", "Unknown", Entries(8), false},
      {"nine lines", "Computers: " + Entries(9) + ",\n", "Unknown", Entries(9), true},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    if (c.version) folder.Write("Version.txt", *c.version);
    app::CPlatformDlg release;
    ASSERT_TRUE(release.Create()) << c.name;
    EXPECT_EQ(release.Item(1010).Text(), c.oem) << c.name;
    EXPECT_EQ(release.Item(1028).Text(), c.list) << c.name;
    EXPECT_EQ(release.Item(1011).Text(), c.list) << c.name;
    EXPECT_EQ(release.Item(1028).State()->vScrollBar, c.scrollBar) << c.name;
    EXPECT_EQ(release.FocusedControl(), ui::IDOK);
    release.DestroyWindow();
  }
}

TEST_F(InfoDialogTest, ReleaseInformationLabelsAreBoldAndCentred) {
  app::CPlatformDlg release;
  ASSERT_TRUE(release.Create());
  for (ui::ControlId id : {1012, 1013}) {
    const ui::ControlState* label = release.Item(id).State();
    ASSERT_NE(label->painter, nullptr);
    // The cast gives null if something other than a CFontStatic paints the label, so the test
    // stops before it asks for the font.
    auto* font = dynamic_cast<widgets::CFontStatic*>(label->painter);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->PaintFont().weight, 900);
    EXPECT_EQ(font->PaintFont().height, 8);  // the rest as CFontStatic has it
    EXPECT_EQ(font->PaintFont().face, "MS Sans Serif");
    EXPECT_EQ(font->Alignment(), ui::Align::Centre);
  }
}

}  // namespace
