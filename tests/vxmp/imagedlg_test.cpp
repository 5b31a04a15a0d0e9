// The image and CD dialogs headless: the default path of every ImageName
// form, the Diskette type and the burn box by media.cfg, rights and writers,
// the save-file dialog's request, and a temporary file that cannot be made.
#include "sim_root.h"
#include "test_util.h"
#include "tools/cddlg.h"
#include "tools/imagedlg.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using vxmp_test::HeadlessFixture;
using vxmp_test::TempFolder;

// A relative name is put behind the working directory and a slash; one that starts with a slash, a
// backslash or a drive letter stays as written, even C:hdd.img. An entry without a usable file
// name falls back to the name passed in.
TEST(DefaultImagePath, EveryFormOfImageName) {
  TempFolder folder;
  std::string here = fs::current_path().string();
  struct Case {
    const char* media;  // nullptr: no media.cfg
    const char* expected;  // "." stands for the working directory
  };
  const Case cases[] = {
      {nullptr, "./diags.img"},
      {"[HDD]\nSource = DIAGS\n", "./diags.img"},
      {"[HDD]\nImageName = .img\n", "./diags.img"},         // no file name part
      {"[HDD]\nImageName = out\\\n", "./diags.img"},        // a folder alone
      {"[HDD]\nImageName = boot\\hdd.img\n", "./boot\\hdd.img"},
      {"[HDD]\nImageName = hdd\n", "./hdd"},
      {"[HDD]\nImageName = C:\\out\\hdd.img\n", "C:\\out\\hdd.img"},
      {"[HDD]\nImageName = C:hdd.img\n", "C:hdd.img"},
      {"[HDD]\nImageName = \\out\\hdd.img\n", "\\out\\hdd.img"},
      {"[HDD]\nImageName = /srv/images/hdd.img\n", "/srv/images/hdd.img"},
      {"[CD]\nImageName = other.img\n[HDD]\n", "./diags.img"},  // another section's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media != nullptr ? c.media : "no media.cfg");
    // Clears the previous case's file, so a nullptr case finds none wherever it stands in the
    // table. The name is relative, so this works only while the working directory is the folder
    // that folder.Write fills.
    fs::remove("media.cfg");
    if (c.media != nullptr) folder.Write("media.cfg", c.media);
    std::string expected = c.expected;
    // substr(1) drops the dot and keeps the slash: with here = /tmp/t, ./hdd becomes /tmp/t/hdd.
    // No backslash is turned into a slash.
    if (expected.rfind("./", 0) == 0) expected = here + expected.substr(1);
    EXPECT_EQ(tools::DefaultImagePath("[HDD]", "diags.img"), expected);
  }
  folder.Write("media.cfg", "[CD]\nImageName = cd\\diags.iso\n");
  EXPECT_EQ(tools::DefaultImagePath("[CD]", "diags.iso"), here + "/cd\\diags.iso");
}

TEST(DefaultImagePath, WithoutAWorkingDirectoryTheNameAlone) {
  TempFolder folder;
  fs::path gone = folder.Path() / "gone";
  fs::create_directory(gone);
  fs::current_path(gone);
  // Linux lets an empty directory go while a process still works in it; from then on asking for
  // the working directory fails, which leaves nothing to put before the name.
  fs::remove(gone);
  EXPECT_EQ(tools::DefaultImagePath("[HDD]", "diags.img"), "diags.img");
  // Back to a folder that exists, because fs::current_path() throws in the removed one and other
  // tests call it.
  fs::current_path(folder.Path());
}

class ImageDialogs : public HeadlessFixture {
 protected:
  TempFolder folder_;
};

TEST_F(ImageDialogs, DisketteOnlyWithADisketteSection) {
  for (const char* media : {"", "[HDD]\nImageName = hdd.img\n", "[diskette]\n"}) {
    SCOPED_TRACE(media);
    folder_.Write("media.cfg", media);
    tools::CImageDlg dialog;
    bool diskette = false;
    RunWithPerson(dialog, [&] {
      ASSERT_TRUE(WaitTop(106));
      // Both controls are read before EndDialog, while the dialog is still open; diskette carries
      // the answer out to the check after the run.
      backend_.Call([&] {
        diskette = dialog.Item(1043).IsEnabled();
        EXPECT_TRUE(dialog.Item(1041).IsChecked());
        dialog.EndDialog(ui::IDCANCEL);
      }, std::chrono::seconds(5));
    });
    EXPECT_EQ(diskette, std::string(media) == "[diskette]\n");
  }
}

TEST_F(ImageDialogs, BrowseAsksWithTheFiltersFlagsAndTitle) {
  folder_.Write("media.cfg", "[HDD]\nImageName = sub\\hdd.img\n");
  tools::CImageDlg image;
  RunWithPerson(image, [&] {
    ASSERT_TRUE(WaitTop(106));
    backend_.Press(1014);
    backend_.Press(ui::IDCANCEL);
  });
  tools::CCDDlg cd;
  RunWithPerson(cd, [&] {
    ASSERT_TRUE(WaitTop(109));
    backend_.Press(1017);
    backend_.Press(ui::IDCANCEL);
  });
  // Requests are expected in the order of the two runs, the image dialog's first; the size check
  // stops the test before a missing one is indexed.
  std::vector<ui::SaveFileRequest> asked = backend_.SaveFileRequests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].title, "Select Location for the Image File");
  EXPECT_EQ(asked[0].filter, "Image Files (*.img)|*.img|All Files|*.*||");
  // Of sub\hdd.img only the part after the backslash is offered as the name, and the folder
  // checked below is still the plain working directory, without sub. With no [CD] section the CD
  // dialog offers its default.
  EXPECT_EQ(asked[0].initialName, "hdd.img");
  EXPECT_EQ(asked[1].title, "Select Location for ISO CD Image File");
  EXPECT_EQ(asked[1].filter, "ISO Files (*.iso)|*.iso|All Files|*.*||");
  EXPECT_EQ(asked[1].initialName, "diags.iso");
  for (const ui::SaveFileRequest& r : asked) {
    EXPECT_EQ(r.flags, 0x88008u);
    EXPECT_EQ(r.initialDir, fs::current_path().string());
  }
}

// The burn box: an administrator with a writer may tick it; ticking shows
// "Burn CD" and takes the path and "..." away, clearing gives them back.
TEST_F(ImageDialogs, BurnBoxForAnAdministratorWithAWriter) {
  vxmp_test::SimRoot sim;
  // Each call opens a new dialog, so that a drive added or rewritten between calls is seen.
  auto burnBox = [this] {
    tools::CCDDlg dialog;
    bool enabled = false;
    RunWithPerson(dialog, [&] {
      ASSERT_TRUE(WaitTop(109));
      backend_.Call([&] { enabled = dialog.Item(1029).IsEnabled(); }, std::chrono::seconds(5));
      backend_.Press(ui::IDCANCEL);
    });
    return enabled;
  };
  EXPECT_FALSE(burnBox());  // no writer
  sim.AddCdDrive("sr0", "medium = none\nwrites = none\n");
  EXPECT_FALSE(burnBox());  // a reader only
  // The same drive, now able to write; its medium stays none, so a writer with no disc in it is
  // enough. An ordinary user must still get a disabled box, hence the geteuid() in the expected
  // value.
  sim.Write(sim.Dev("sr0"), "medium = none\nwrites = cd-r\n");
  EXPECT_EQ(burnBox(), geteuid() == 0);

  if (geteuid() != 0) return;
  tools::CCDDlg dialog;
  RunWithPerson(dialog, [&] {
    ASSERT_TRUE(WaitTop(109));
    // Without a media.cfg the field holds the default path. Ticking replaces that text, so finding
    // path again after clearing shows that the dialog restores it.
    std::string path = (fs::current_path() / "diags.iso").string();
    backend_.Check(1029, true);
    backend_.Call([&] {
      EXPECT_EQ(dialog.Item(1016).Text(), "Burn CD");
      EXPECT_FALSE(dialog.Item(1016).IsEnabled());
      EXPECT_FALSE(dialog.Item(1017).IsEnabled());
    }, std::chrono::seconds(5));
    backend_.Check(1029, false);
    backend_.Call([&] {
      EXPECT_EQ(dialog.Item(1016).Text(), path);
      EXPECT_TRUE(dialog.Item(1016).IsEnabled());
      EXPECT_TRUE(dialog.Item(1017).IsEnabled());
    }, std::chrono::seconds(5));
    backend_.Press(ui::IDCANCEL);
  });
}

// No temporary file can be made (the package folder is gone): the dialog
// closes first, then the reason is shown, and no tool runs.
TEST_F(ImageDialogs, NoTemporaryFileClosesTheDialogThenTellsWhy) {
  SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired, "the burn box is for administrators (root) only");
  vxmp_test::SimRoot sim;
  sim.AddCdDrive("sr0", "medium = cd-r\nwrites = cd-r\n");
  fs::path gone = folder_.Path() / "gone";
  fs::create_directory(gone);
  fs::current_path(gone);
  tools::CCDDlg dialog;
  int result = RunWithPerson(dialog, [&] {
    ASSERT_TRUE(WaitTop(109));
    // Removed only after the dialog is up, so that it opens with a working directory and loses it
    // just before the temporary file is needed.
    fs::remove(gone);
    backend_.Check(1029, true);
    backend_.Press(ui::IDOK);
  });
  EXPECT_EQ(result, ui::IDOK);
  EXPECT_TRUE(backend_.RunUntil([this] { return !Boxes().empty(); }, std::chrono::seconds(5)));
  fs::current_path(folder_.Path());
  std::vector<ui::HeadlessEvent> events = backend_.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, ui::HeadlessEvent::Kind::Box);
  EXPECT_EQ(events.back().caption, "Error");
  EXPECT_EQ(events.back().text,
            "Failed to create the CD. Create temporary filename failed with error 2: No such file or directory");
  // Close directly before the final Box proves that the dialog was gone when the message came.
  EXPECT_EQ(events[events.size() - 2].kind, ui::HeadlessEvent::Kind::Close);
  EXPECT_EQ(Opened(), (std::vector<int>{109}));  // no "Building the image..."
}

}  // namespace
