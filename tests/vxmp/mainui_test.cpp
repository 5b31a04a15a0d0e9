// The main dialog on the headless backend: the template media.cfg picks, the
// caption, version line, links and menu entries, the rights check, the keys
// and the flows each button opens; and the single-instance handshake.
#include "app/application.h"
#include "app/artwork.h"
#include "app/vxmpdlg.h"
#include "platform/instance.h"
#include "device_fixture.h"
#include "test_util.h"
#include "ui/dialog.h"
#include "ui/layer.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using app::CVXMPDlg;
using vxmp_test::HeadlessFixture;
using vxmp_test::TempFolder;

// Written out here rather than taken from the program, so a change of wording there fails the two
// tests that compare it. The adjacent literals join with nothing between them, so the space at the
// end of "diagnostic " has to stay.
constexpr const char* kNotice =
    "You must be a member of the local administrators group to access the USB flash drive, diagnostic "
    "partition update or built in CD burning features of this program.";

// ---- the template ----

TEST(MainTemplate, MediaCfgHeadersPickTheLayout) {
  struct Case {
    const char* media;  // nullptr: no media.cfg at all
    int expected;
  };
  // The null row and the empty row keep a missing file apart from one without headers; both give
  // 102. Where two headers stand together, as in [Disk1] then [OSPRYN], the table expects the
  // template of the later one, here 103.
  const Case cases[] = {
      {nullptr, 102},
      {"", 102},
      {"[Disk1]\nSource = DIAGS\n", 101},
      {"[OSPRYN]\n", 103},
      {"[TORVALE]\n", 104},
      {"[OSPRYN]\n[TORVALE]\n", 104},
      {"[Disk1]\n[OSPRYN]\n", 103},
      {"[torvale]\n", 104},
      {"  [Disk1]  \r\n", 101},
      {"[Disk1] ;first\n", 102},      // a comment after a header makes it no header
      {"[Disk2]\n", 102},
      {"Package = [OSPRYN]\n", 102},  // a value is not a header
  };
  for (const Case& c : cases) {
    // One folder per row, so no media.cfg from an earlier row can decide the result.
    // ChooseMainTemplate takes no path, which is why the folder and its file must be in place
    // before the call.
    TempFolder folder;
    if (c.media != nullptr) folder.Write("media.cfg", c.media);
    EXPECT_EQ(app::ChooseMainTemplate(), c.expected) << (c.media ? c.media : "(no media.cfg)");
  }
}

TEST(MainTemplate, FileNameIgnoresCase) {
  TempFolder folder;
  // The header asks for 103 and not for the default 102, so a lookup that missed the upper-case
  // name could not pass unnoticed.
  folder.Write("MEDIA.CFG", "[OSPRYN]\n");
  EXPECT_EQ(app::ChooseMainTemplate(), 103);
}

// ---- the dialog ----

class MainDialogTest : public HeadlessFixture {
 protected:
  // Comes before each test body, because tests here look bitmaps up with ui::FindBitmap and
  // dereference the result unchecked.
  void SetUp() override { app::RegisterArtwork(); }

  // A package folder as the dialog reads it.
  void Package(const char* media, const char* version, bool readme) {
    // A null argument leaves the file out altogether, whereas an empty string would write an empty
    // file; the dialog may meet either.
    if (media != nullptr) folder_.Write("media.cfg", media);
    if (version != nullptr) folder_.Write("Version.txt", version);
    if (readme) folder_.Write("readme.txt", "Read me.\n");
  }
  // The dialog as it is after its initialisation (not yet painted).
  std::unique_ptr<CVXMPDlg> Created(int templateId, std::function<bool()> admin = [] { return true; }) {
    auto dialog = std::make_unique<CVXMPDlg>(templateId, std::move(admin));
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. After a failed Create the caller still gets the dialog.
    EXPECT_TRUE(dialog->Create());
    return dialog;
  }
  static std::string Caption(int id) { return std::string(ui::FindTemplate(id)->caption); }

  // Exists before the test body starts and goes after it ends, so dialogs local to a test are
  // destroyed first. Tests that need a new package for each row make a TempFolder of their own
  // inside the loop.
  TempFolder folder_;
};

TEST_F(MainDialogTest, PackageValueBecomesTheCaption) {
  struct Case {
    int templateId;
    const char* media;
    std::string expected;
  };
  // The template is passed in directly, so the headers do not choose it here. A key ends at its
  // first separator: "Package: Torvale Kit: 2" gives "Torvale Kit: 2". Without a usable value the
  // caption falls back to a text that depends on the template, such as "Mediquill" for 102.
  const Case cases[] = {
      {101, "[Disk1]\nPackage = Vorn Field Diagnostics\n", "Vorn Field Diagnostics"},
      {103, "[OSPRYN]\n", "Ospryn Distribution Package"},
      {104, "[TORVALE]\n[CD]\nPackage: Torvale Kit: 2\n", "Torvale Kit: 2"},  // whole file; ":" in the value
      {102, "Package =\n", "Mediquill"},                                   // an empty value names nothing
      {102, nullptr, "Mediquill"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    if (c.media != nullptr) folder.Write("media.cfg", c.media);
    auto dialog = Created(c.templateId);
    EXPECT_EQ(dialog->Caption(), c.expected) << c.templateId;
    EXPECT_EQ(dialog->Icon(), app::kAppIcon);
  }
}

TEST_F(MainDialogTest, VersionLineLinksAndMenuFollowVersionTxtAndReadme) {
  struct Case {
    const char* version;  // Version.txt, nullptr: none
    bool readme;
    const char* line;
    std::vector<unsigned> menu;  // commands after the separator
  };
  // Release information hangs on the version key having a value, not on Version.txt being there:
  // "Release Date: 2024" alone leaves 0x30 out, and so does "OEM Ver:" with nothing after it. The
  // key is accepted in either case, in full or short form, with ":" or "=".
  const Case cases[] = {
      {"OEM Version: A05\nComputers: P1\n", true, "Diagnostic Version A05", {0x30, 0x20, 0x10}},
      {"oem ver = X17\n", false, "Diagnostic Version X17", {0x30, 0x10}},
      {"Release Date: 2024\n", true, "Diagnostic Version Unknown", {0x20, 0x10}},
      {"OEM Ver:\n", false, "Diagnostic Version Unknown", {0x10}},
      {nullptr, false, "Diagnostic Version Unknown", {0x10}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    if (c.version != nullptr) folder.Write("Version.txt", c.version);
    if (c.readme) folder.Write("readme.txt", "x");
    auto dialog = Created(101);
    SCOPED_TRACE(c.line);
    EXPECT_EQ(dialog->Item(app::kVersionLine).Text(), c.line);
    ui::Font line = dialog->VersionLine().PaintFont();
    EXPECT_EQ(line.height, 18);
    EXPECT_EQ(line.weight, 900);
    EXPECT_EQ(line.face, "");
    EXPECT_EQ(dialog->VersionLine().Alignment(), ui::Align::Centre);

    // Taken from the expected menu instead of a column of its own: the release entry comes first
    // whenever it exists. The third row starts with 0x20, so release is false there although a
    // Version.txt was written.
    bool release = c.menu.front() == 0x30;
    EXPECT_EQ(dialog->ReleaseInfoAvailable(), release);
    EXPECT_EQ(dialog->ReadmeAvailable(), c.readme);
    // Both links follow one rule, each with its own condition: blue and underlined when there is
    // something to open, grey and plain when not. Height and alignment stay the same in both
    // states.
    for (auto [link, on] : {std::pair{&dialog->SystemsLink(), release}, std::pair{&dialog->ReadmeLink(), c.readme}}) {
      ui::Font font = link->PaintFont();
      EXPECT_EQ(font.height, 15);
      EXPECT_EQ(font.underline, on);
      EXPECT_EQ(link->TextColour(), on ? ui::Rgb(0, 0, 255) : ui::Rgb(128, 128, 128));
      EXPECT_EQ(link->Alignment(), ui::Align::Centre);
    }

    const std::vector<ui::MenuEntry>& menu = dialog->MenuEntries();
    // Fatal on a mismatch because the lines below index into the menu. The extra one is the
    // separator, so the first row expects four entries for its three commands.
    ASSERT_EQ(menu.size(), c.menu.size() + 1);
    EXPECT_EQ(menu[0].text, "");  // the separator
    for (size_t i = 0; i < c.menu.size(); ++i) EXPECT_EQ(menu[i + 1].command, c.menu[i]);
    EXPECT_EQ(menu.back().text, "&About VXMP...");
    if (release) {
      EXPECT_EQ(menu[1].text, "&Release Information...");
    }
    // The readme entry stands directly before About, so counting from the end finds it with or
    // without a release entry: index 2 of 4 in the first row, index 1 of 3 in the third.
    if (c.readme) {
      EXPECT_EQ(menu[menu.size() - 2].text, "&View Readme...");
    }
  }
}

TEST_F(MainDialogTest, FinishedHasTheFocusAndEveryButtonItsBitmap) {
  Package("[Disk1]\n", nullptr, false);
  auto dialog = Created(101);
  EXPECT_EQ(dialog->FocusedControl(), app::kFinishedButton);
  // The logo is the bitmap alone; a flow button shows its bitmap at x = 5 on
  // the gradient.
  const ui::Image& usb = *ui::FindBitmap(app::kUsbBitmap);
  ui::ImageSurface button = backend_.Render(*dialog, app::kUsbButton);
  // Half of the height left over, rounded down, which places the bitmap in the vertical middle of
  // the button.
  int top = (button.Pixels().height - usb.height) / 2;
  int matches = 0;
  for (int y = 0; y < usb.height; ++y) {
    for (int x = 0; x < usb.width; ++x) {
      // Magenta marks the transparent pixels; the gradient shows through there, so they are not
      // compared. The comparison yields 0 or 1 and is added to the count.
      if (usb.At(x, y) != ui::kMagenta) matches += button.Pixels().At(5 + x, top + y) == usb.At(x, y);
    }
  }
  // A threshold in place of full equality: some pixels may differ from the bitmap, but a button
  // without it should not reach this many matches.
  EXPECT_GT(matches, 200);
  EXPECT_TRUE(vxmp_test::ShowsCentred(backend_.Render(*dialog, app::kLogoButton), *ui::FindBitmap(app::kLogoBitmap)));
}

TEST_F(MainDialogTest, LinksOpenTheirDialogsOnlyWhenTheyLeadSomewhere) {
  for (bool available : {true, false}) {
    TempFolder folder;
    if (available) {
      folder.Write("Version.txt", "OEM Ver: A05\n");
      folder.Write("readme.txt", "Read me.\n");
    }
    // Made only after the files are written, because the links keep the state found at start-up.
    CVXMPDlg dialog(101, [] { return true; });
    // The list of opened dialogs keeps growing over both passes, so each pass remembers where its
    // own part begins.
    size_t before = Opened().size();
    // A fatal assertion inside the lambda returns from the lambda alone; the checks after
    // RunWithPerson are still reached.
    RunWithPerson(dialog, [&] {
      ASSERT_TRUE(WaitTop(101));
      for (ui::ControlId link : {app::kSystemsLink, app::kReadmeLink}) {
        // Starts as the hand, so the arrow expected over a dead link can only have come from
        // CursorFor.
        ui::Cursor over = ui::Cursor::Hand;
        backend_.MouseMove(link);
        backend_.Call([&] {}, 5s);  // the hover notification follows the move
        backend_.Call([&] { over = dialog.CursorFor(link); }, 5s);
        EXPECT_EQ(over, available ? ui::Cursor::Hand : ui::Cursor::Arrow) << link;
        backend_.MouseLeave(link);
        backend_.Call([&] { over = dialog.CursorFor(link); }, 5s);
        EXPECT_EQ(over, ui::Cursor::Arrow) << link;
        backend_.Press(link);
        if (available) {
          ASSERT_TRUE(WaitTop(link == app::kSystemsLink ? 108 : 141));
          backend_.Press(ui::IDOK);
        }
        // For a live link this waits until the small dialog has closed. For a dead one it checks
        // that the main dialog is still on top; the list compared at the end would also show a
        // dialog that had opened briefly.
        ASSERT_TRUE(WaitTop(101));
      }
      backend_.PressEscape();
    });
    std::vector<int> opened = Opened();
    std::vector<int> expected = {101};
    if (available) expected = {101, 108, 141};
    EXPECT_EQ(std::vector<int>(opened.begin() + long(before), opened.end()), expected);
  }
}

TEST_F(MainDialogTest, NonAdministratorIsToldOnceAfterThePaintAndLosesUsbAndUpdate) {
  Package("[Disk1]\n", "OEM Ver: A05\n", true);
  std::atomic<int> asked{0};
  CVXMPDlg dialog(101, [&] {
    ++asked;
    return false;
  });
  RunWithPerson(dialog, [&] {
    ASSERT_TRUE(WaitTop(101));
    // The rights check follows the first paint, so the main dialog being on top does not yet mean
    // that the notice has been shown. The wait is for the box itself.
    ASSERT_TRUE(backend_.WaitFor([&] { return Boxes().size() == 1; }, 10s));
    // Later paints (a flow dialog over it closes) ask no more.
    backend_.Press(app::kCdButton);
    ASSERT_TRUE(WaitTop(109));
    backend_.Press(ui::IDCANCEL);
    ASSERT_TRUE(WaitTop(101));
    backend_.Call([&] {
      EXPECT_FALSE(dialog.Item(app::kUsbButton).IsEnabled());
      EXPECT_FALSE(dialog.Item(app::kUpdateButton).IsEnabled());
      for (ui::ControlId id : {app::kCdButton, app::kDisketteButton, app::kImageButton, app::kFinishedButton}) {
        EXPECT_TRUE(dialog.Item(id).IsEnabled()) << id;
      }
      // A refusal settles the question, so the check is no longer pending and the count of calls
      // stays at 1. With the rights granted it stays pending.
      EXPECT_FALSE(dialog.AdminCheckPending());
    }, 5s);
    backend_.Press(app::kUsbButton);  // a disabled button does nothing
    backend_.PressEscape();
  });
  std::vector<ui::HeadlessEvent> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Notice");
  EXPECT_EQ(boxes[0].text, kNotice);
  EXPECT_EQ(boxes[0].flags, ui::MB_ICONINFORMATION);
  EXPECT_EQ(asked, 1);
  // No 105 in the list: the press on the disabled USB button opened nothing.
  EXPECT_EQ(Opened(), (std::vector<int>{101, 109}));
}

// The way to the rights as the test has it: whether the system offers one,
// and whether starting it works.
class FakeAdministratorCopy : public app::AdministratorCopy {
 public:
  FakeAdministratorCopy(bool available, bool starts) : available_(available), starts_(starts) {}
  bool Available() override { return available_; }
  bool Start() override {
    // Counts attempts, including those that then report failure, so the row where pkexec does not
    // start still expects 1.
    ++started;
    return starts_;
  }
  // Until the test lets the copy end, with that exit code.
  int Wait() override { return exit_.get_future().get(); }
  // May be called once per object, since a promise takes a single value. Wait blocks until then,
  // and it too works only once because the future can be fetched a single time.
  void End(int exitCode) { exit_.set_value(exitCode); }
  // Atomic because a test thread polls it while the dialog is running.
  std::atomic<int> started{0};

 private:
  bool available_, starts_;
  std::promise<int> exit_;
};

TEST_F(MainDialogTest, NoticeComesWithTheOfferOfACopyWithTheRights) {
  Package("[Disk1]\n", nullptr, false);
  struct Case {
    const char* name;
    bool available, starts;
    int answer;
    bool ends;  // the ordinary copy gives way to the new one
  } cases[] = {
      {"accepted", true, true, ui::IDYES, true},
      {"declined", true, true, ui::IDNO, false},
      {"pkexec does not start", true, false, ui::IDYES, false},
      {"no polkit action for the program", false, true, ui::IDYES, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = Boxes().size();
    // Declared before the dialog, which is given its address, so it is destroyed after the dialog.
    FakeAdministratorCopy copy(c.available, c.starts);
    CVXMPDlg dialog(101, [] { return false; }, &copy);
    // Both answers are queued before the dialog runs: OK for the notice, then the row's answer for
    // the offer. The row without an offer leaves its second answer over; it is the last row, so no
    // later box in this test can take it.
    backend_.QueueAnswer(ui::IDOK);
    backend_.QueueAnswer(c.answer);
    if (c.ends) {
      // The dialog hides while the copy runs and ends by itself with it.
      std::thread person([&] {
        // Not a fatal assertion on purpose of the next line: even if the wait fails, End must
        // still be called, or a dialog blocked in Wait would never return. Both conditions are
        // needed, as the start may be counted before the dialog has hidden.
        EXPECT_TRUE(backend_.WaitFor([&] { return copy.started == 1 && !dialog.IsVisible(); }, 10s));
        // A value unlike 0 and 1, so the exit code checked below is recognisably the one handed
        // over here.
        copy.End(3);
      });
      // Nobody presses a button in this run; the return by itself is what is being tested. The
      // modal loop has this thread, so the other one has to end the copy.
      EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);
      person.join();
      EXPECT_EQ(dialog.AdministratorCopyExitCode(), 3);
      EXPECT_EQ(Boxes().size(), before + 2);
      continue;
    }
    int result = RunWithPerson(dialog, [&] {
      // With an offer there are two boxes, the notice and the question; without one, the notice
      // alone. The count starts at the boxes left by earlier rows.
      size_t shown = before + (c.available ? 2 : 1);
      ASSERT_TRUE(backend_.WaitFor([&] { return Boxes().size() == shown; }, 10s));
      ASSERT_TRUE(WaitTop(101));  // still there, its buttons as the notice left them
      backend_.Call([&] { EXPECT_FALSE(dialog.Item(app::kUsbButton).IsEnabled()); }, 5s);
      backend_.PressEscape();
    });
    EXPECT_EQ(result, ui::IDCANCEL);
    std::vector<ui::HeadlessEvent> boxes = Boxes();
    ASSERT_EQ(boxes.size(), before + (c.available ? 2 : 1));
    EXPECT_EQ(boxes[before].caption, "Notice");
    EXPECT_EQ(boxes[before].text, kNotice);  // the notice itself unchanged, the offer beside it
    if (c.available) {
      const ui::HeadlessEvent& offer = boxes[before + 1];
      EXPECT_EQ(offer.caption, "Administrator Rights");
      EXPECT_EQ(offer.text,
                "Start this program again with administrator rights? You will be asked for an administrator's "
                "password.");
      EXPECT_EQ(offer.flags, ui::MB_YESNO | ui::MB_ICONQUESTION);
    }
    // Start is tried only when the offer was made and accepted: 1 for "accepted" and for the
    // failing pkexec, 0 for "declined" and where no offer exists, although that row's answer is
    // Yes.
    EXPECT_EQ(copy.started, c.available && c.answer == ui::IDYES ? 1 : 0);
  }
}

TEST_F(MainDialogTest, AdministratorSeesNoNoticeAndIsAskedAgainAtLaterPaints) {
  Package("[Disk1]\n", nullptr, false);
  // Atomic, as the wait below reads it while the running dialog may be adding to it.
  std::atomic<int> asked{0};
  CVXMPDlg dialog(101, [&] {
    ++asked;
    return true;
  });
  RunWithPerson(dialog, [&] {
    ASSERT_TRUE(WaitTop(101));
    backend_.Press(app::kImageButton);
    ASSERT_TRUE(WaitTop(106));
    backend_.Press(ui::IDCANCEL);
    ASSERT_TRUE(WaitTop(101));
    // A lower bound, because the number of paints is not fixed. Granted rights are asked for anew
    // at a later paint, unlike a refusal, which is asked for once.
    ASSERT_TRUE(backend_.WaitFor([&] { return asked >= 2; }, 10s));
    backend_.Call([&] {
      EXPECT_TRUE(dialog.Item(app::kUsbButton).IsEnabled());
      EXPECT_TRUE(dialog.AdminCheckPending());
    }, 5s);
    backend_.PressEscape();
  });
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainDialogTest, EachButtonOpensItsFlowAndCancelClosesIt) {
  struct Case {
    int templateId;
    ui::ControlId button;
    int flow;
  };
  // The update flow is real: its pre-checks run the partition shell (tested with the flow).
  // The USB and diskette flows find a drive each.
  vxmp_test::SimRoot drives;
  vxmp_test::AddDriveForEachFlow(drives);
  // Set after the simulated drives are built and before any dialog exists, so the flows start from
  // the package folder.
  std::filesystem::current_path(folder_.Path());
  const Case cases[] = {{101, app::kUsbButton, 105},      {101, app::kCdButton, 109},
                        {101, app::kDisketteButton, 107}, {101, app::kImageButton, 106},
                        {104, app::kImageButton, 106}};
  for (const Case& c : cases) {
    CVXMPDlg dialog(c.templateId, [] { return true; });
    size_t before = Opened().size();
    int result = RunWithPerson(dialog, [&] {
      ASSERT_TRUE(WaitTop(c.templateId));
      backend_.Press(c.button);
      ASSERT_TRUE(WaitTop(c.flow));
      backend_.PressEscape();  // the flow's Cancel
      ASSERT_TRUE(WaitTop(c.templateId));
      backend_.Press(app::kFinishedButton);
    });
    // A press on Finished ends the dialog with IDCANCEL, while Enter with the focus on the same
    // button gives IDOK, as the next test expects. The two ways out must not be taken for one.
    EXPECT_EQ(result, ui::IDCANCEL);
    std::vector<int> opened = Opened();
    EXPECT_EQ(std::vector<int>(opened.begin() + long(before), opened.end()),
              (std::vector<int>{c.templateId, c.flow}))
        << c.button;
  }
}

TEST_F(MainDialogTest, EnterEndsTheProgramUnlessAFlowButtonHasTheFocus) {
  {
    CVXMPDlg dialog(101, [] { return true; });
    // No focus is set first: the dialog opens with it on Finished, so Enter ends the run at once
    // with IDOK.
    EXPECT_EQ(RunWithPerson(dialog, [&] {
                ASSERT_TRUE(WaitTop(101));
                backend_.PressEnter();
              }),
              ui::IDOK);
    EXPECT_EQ(Opened(), (std::vector<int>{101}));
  }
  vxmp_test::SimRoot drives;  // for the USB and diskette flows
  vxmp_test::AddDriveForEachFlow(drives);
  std::filesystem::current_path(folder_.Path());
  const std::pair<ui::ControlId, int> flows[] = {{app::kCdButton, 109}, {app::kUsbButton, 105},
                                                 {app::kDisketteButton, 107}, {app::kImageButton, 106}};
  for (auto [button, flow] : flows) {
    CVXMPDlg dialog(101, [] { return true; });
    size_t before = Opened().size();
    int result = RunWithPerson(dialog, [&] {
      ASSERT_TRUE(WaitTop(101));
      backend_.Call([&] { dialog.Item(button).SetFocus(); }, 5s);  // tabbed there
      backend_.PressEnter();
      ASSERT_TRUE(WaitTop(flow));
      backend_.PressEscape();
      ASSERT_TRUE(WaitTop(101));
      // After the flow closes, the focus is moved explicitly; with it still on the flow button,
      // Enter would open the flow a second time instead of ending the dialog.
      backend_.Call([&] { dialog.Item(app::kFinishedButton).SetFocus(); }, 5s);
      backend_.PressEnter();
    });
    EXPECT_EQ(result, ui::IDOK);
    std::vector<int> opened = Opened();
    EXPECT_EQ(std::vector<int>(opened.begin() + long(before), opened.end()), (std::vector<int>{101, flow}));
  }
}

TEST_F(MainDialogTest, EscapeAndTheCloseBoxCancel) {
  for (bool closeBox : {false, true}) {
    CVXMPDlg dialog(102, [] { return true; });
    EXPECT_EQ(RunWithPerson(dialog, [&] {
                ASSERT_TRUE(WaitTop(102));
                // SC_CLOSE is the system command a window's close box sends, so the second pass
                // ends the dialog that way and must give the same result as Escape.
                closeBox ? backend_.Menu(ui::SC_CLOSE) : backend_.PressEscape();
              }),
              ui::IDCANCEL);
  }
}

TEST_F(MainDialogTest, SystemMenuCommandsOpenTheSmallDialogs) {
  // Both files are needed so that all three commands lead somewhere: About, the readme and the
  // release information.
  Package("[Disk1]\n", "OEM Ver: A05\n", true);
  CVXMPDlg dialog(101, [] { return true; });
  RunWithPerson(dialog, [&] {
    ASSERT_TRUE(WaitTop(101));
    // The low four bits do not count; other commands do nothing.
    for (auto [command, expected] : {std::pair{0x10u, 100}, {0x20u, 141}, {0x30u, 108}, {0x13u, 100}}) {
      // With the low four bits dropped, 0x13 becomes 0x10 and opens dialog 100 again, which is why
      // 100 appears twice in the list at the end.
      backend_.Menu(command);
      ASSERT_TRUE(WaitTop(expected)) << command;
      backend_.Press(ui::IDOK);
      ASSERT_TRUE(WaitTop(101));
    }
    backend_.Menu(0x40);
    backend_.Menu(0xF020);  // SC_MINIMIZE: the default, nothing here
    // An empty call with a wait, to let the two commands above be handled before the close;
    // otherwise a dialog they wrongly opened could be missed.
    backend_.Call([] {}, 5s);
    backend_.Menu(ui::SC_CLOSE);
  });
  EXPECT_EQ(Opened(), (std::vector<int>{101, 100, 141, 108, 100}));
}

TEST_F(MainDialogTest, ReadmeRemovedAfterStartUpShowsTheError) {
  Package("[Disk1]\n", nullptr, true);
  CVXMPDlg dialog(101, [] { return true; });
  std::string shown;
  RunWithPerson(dialog, [&] {
    ASSERT_TRUE(WaitTop(101));
    std::filesystem::remove(folder_.Path() / "readme.txt");
    backend_.Press(app::kReadmeLink);  // the link keeps the state of start-up
    ASSERT_TRUE(WaitTop(141));
    // Copied while dialog 141 is still open, because its controls are gone after OK. The
    // comparison can then wait until the run is over.
    backend_.Call([&] { shown = ui::TopDialog()->Item(1038).Text(); }, 5s);
    backend_.Press(ui::IDOK);
    ASSERT_TRUE(WaitTop(101));
    backend_.PressEscape();
  });
  EXPECT_EQ(shown, "Error trying to open the readme file.");
}

// ---- one copy per machine ----

class SingleInstanceTest : public MainDialogTest {
 protected:
  // The folder member belongs to the base class and so already exists here. The variable must be
  // set before the first Claim, which then puts its lock under this root, apart from that of a
  // copy running on the machine.
  SingleInstanceTest() {
    std::filesystem::create_directories(folder_.Path() / "root/tmp");
    setenv("VXMP_SYSROOT", (folder_.Path() / "root").c_str(), 1);
  }
  // Runs before the base class destroys the folder, so the variable never outlives the path it
  // names, and later tests do not inherit it.
  ~SingleInstanceTest() override { unsetenv("VXMP_SYSROOT"); }
  // Where a lock or socket of the given name lies below the test's root.
  std::filesystem::path Global(std::string_view name) const { return folder_.Path() / "root/tmp" / name; }
  // The second copy, from another thread, as its start-up does it.
  app::SingleInstance::Outcome SecondCopy() {
    app::SingleInstance::Outcome outcome = app::SingleInstance::Outcome::Alone;
    // Joined at once, so the call returns only when the attempt is over and the second instance
    // has been destroyed. The calling thread is blocked meanwhile: called from the UI thread,
    // nothing can answer the request.
    std::thread([&] {
      app::SingleInstance second;
      outcome = second.Claim();
    }).join();
    return outcome;
  }
  size_t Fronts() const {
    size_t n = 0;
    // Adds 1 for each event that brought a dialog to the front.
    for (auto& e : backend_.Events()) n += e.kind == ui::HeadlessEvent::Kind::Front;
    return n;
  }
};

TEST_F(SingleInstanceTest, SecondCopyBringsTheFirstForwardAndEndsSilently) {
  app::SingleInstance first;
  ASSERT_EQ(first.Claim(), app::SingleInstance::Outcome::Alone);
  struct stat st;
  ASSERT_EQ(stat(Global(app::kInstanceName).c_str(), &st), 0);
  // Only the owner may read or write the lock file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  CVXMPDlg dialog(102, [] { return true; });
  app::SingleInstance::Outcome second = app::SingleInstance::Outcome::Alone;
  RunWithPerson(dialog, [&] {
    ASSERT_TRUE(WaitTop(102));
    // Called from the person's side, which leaves the UI thread free to answer while the second
    // copy waits.
    second = SecondCopy();
    backend_.PressEscape();
  });
  EXPECT_EQ(second, app::SingleInstance::Outcome::Activated);
  std::vector<ui::HeadlessEvent> events = backend_.Events();
  ASSERT_EQ(events.size(), 3u);  // nothing of the second copy's own
  EXPECT_EQ(ui::FormatEvent(events[0]), "DIALOG open 102 Mediquill");
  EXPECT_EQ(ui::FormatEvent(events[1]), "DIALOG front 102");
  EXPECT_EQ(ui::FormatEvent(events[2]), "DIALOG close 102");
}

TEST_F(SingleInstanceTest, HungOrWindowlessFirstCopyActivatesNothing) {
  app::SingleInstance first;
  ASSERT_EQ(first.Claim(), app::SingleInstance::Outcome::Alone);
  // No main window yet: the request reaches the UI thread but nobody answers.
  std::atomic<bool> done{false};
  // The second copy needs a thread of its own here, because this one has to run the queue below.
  // With no dialog open, the request is handled but has nothing to bring forward.
  std::thread runner([&] {
    EXPECT_EQ(SecondCopy(), app::SingleInstance::Outcome::NoAnswer);
    done = true;
  });
  backend_.RunUntil([&] { return done.load(); }, 10s);
  runner.join();
  // A UI thread that does not run its queue (hung): the second copy gives up.
  EXPECT_EQ(SecondCopy(), app::SingleInstance::Outcome::NoAnswer);
  // The late request, once the UI thread runs again, finds the asker gone.
  CVXMPDlg dialog(102, [] { return true; });
  // Running a dialog works off the queue, including the request left from above. It must not bring
  // this dialog forward, since its sender has stopped waiting; hence no Front event.
  RunWithPerson(dialog, [&] {
    ASSERT_TRUE(WaitTop(102));
    backend_.PressEscape();
  });
  EXPECT_EQ(Fronts(), 0u);
}

TEST_F(SingleInstanceTest, OtherRequestsAreAnsweredWithZeroAndReachNoDialog) {
  app::SingleInstance first;
  ASSERT_EQ(first.Claim(), app::SingleInstance::Outcome::Alone);
  std::string name = std::string(app::kInstanceName) + "_MSG";
  CVXMPDlg dialog(102, [] { return true; });
  // Optional, to keep an answer of zero apart from no answer at all: an empty value would fail the
  // comparison with 0u.
  std::optional<uint32_t> answer;
  RunWithPerson(dialog, [&] {
    ASSERT_TRUE(WaitTop(102));
    // The dialog's own private message, which would show the rights notice.
    answer = platform::AskActivation(name, ui::WM_USER + 1, 5s);
    // Gives a message wrongly passed on the chance to reach the dialog before it closes, so that
    // the missing box and Front event below mean something.
    backend_.Call([] {}, 5s);
    backend_.PressEscape();
  });
  EXPECT_EQ(answer, 0u);
  EXPECT_EQ(Fronts(), 0u);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(SingleInstanceTest, LeftoverSocketIsReplacedAndAMissingLockFolderIsRefused) {
  // An ordinary file in the socket's place. That the second copy later gets its answer shows that
  // Claim replaced the file with a working socket.
  folder_.Write(std::filesystem::path("root/tmp") / (std::string(app::kInstanceName) + "_MSG"), "stale");
  {
    app::SingleInstance first;
    ASSERT_EQ(first.Claim(), app::SingleInstance::Outcome::Alone);
    CVXMPDlg dialog(102, [] { return true; });
    app::SingleInstance::Outcome second = app::SingleInstance::Outcome::Alone;
    RunWithPerson(dialog, [&] {
      ASSERT_TRUE(WaitTop(102));
      second = SecondCopy();
      backend_.PressEscape();
    });
    EXPECT_EQ(second, app::SingleInstance::Outcome::Activated);
  }
  // Checked after the inner scope, since the socket goes when the first instance is destroyed.
  EXPECT_FALSE(std::filesystem::exists(Global(std::string(app::kInstanceName) + "_MSG")));  // removed at the end
  // The lock is free again for the next copy.
  {
    app::SingleInstance again;
    EXPECT_EQ(again.Claim(), app::SingleInstance::Outcome::Alone);
  }
  // Without the folder there is no lock to be had, and no lock, no run.
  std::filesystem::remove_all(folder_.Path() / "root/tmp");
  app::SingleInstance lone;
  EXPECT_EQ(lone.Claim(), app::SingleInstance::Outcome::Refused);
  // The message is the lock's full path followed by the system's own text for the error.
  EXPECT_EQ(lone.Problem(), Global(app::kInstanceName).string() + ": No such file or directory");
}

TEST_F(SingleInstanceTest, LockIsNeverTakenThroughALink) {
  folder_.Write("elsewhere", "");
  // The link leads to an existing file, so opening through it would succeed; the failure expected
  // below comes from refusing the link.
  std::filesystem::create_symlink(folder_.Path() / "elsewhere", Global("LOCKNAME"));
  platform::NamedLock lock;
  EXPECT_EQ(lock.Acquire("LOCKNAME"), platform::NamedLock::Result::Failed);
  // Two objects in one process exclude each other as well, so the lock belongs to the object and
  // not to the process. Taken means that another holder has it, Failed that no lock could be had
  // at all.
  platform::NamedLock a, b;
  EXPECT_EQ(a.Acquire("OTHER"), platform::NamedLock::Result::Acquired);
  EXPECT_EQ(b.Acquire("OTHER"), platform::NamedLock::Result::Taken);
}

// Whatever odd thing has the lock's name, the program does not run: two copies must never
// run at once. The thing is left as it was.
TEST_F(SingleInstanceTest, AnythingOddInTheLocksPlaceEndsTheProgram) {
  SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired, "needs root to give a file to another user");
  // Nothing lies at this path yet; each row plants its own object there before the claim.
  const std::filesystem::path lock = Global(app::kInstanceName);
  const std::filesystem::path target = folder_.Path() / "elsewhere";
  struct Case {
    const char* label;
    std::function<void()> plant;
    std::string problem;
  } cases[] = {
      {"a link", [&] { std::filesystem::create_symlink(target, lock); }, "it is a symbolic link"},
      {"a dangling link", [&] { std::filesystem::create_symlink(folder_.Path() / "unborn", lock); },
       "it is a symbolic link"},
      {"another user's file",
       [&] {
         folder_.Write("root/tmp/" + std::string(app::kInstanceName), "");
         ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
       },
       "it belongs to another user"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }, "it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Written anew with a known mode in each round, so the check after the claim tells whether
    // this round touched the file behind the link.
    folder_.Write("elsewhere", "kept");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    c.plant();
    app::SingleInstance instance;
    EXPECT_EQ(instance.Claim(), app::SingleInstance::Outcome::Refused);
    EXPECT_EQ(instance.Problem(), lock.string() + ": " + c.problem);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Opening the dangling link with permission to create would have made this file, so its
    // absence shows that the link was not followed.
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "unborn"));
    // Removes the link itself and not its target, which clears the name for the next row; creating
    // a link or FIFO fails where something already exists.
    std::filesystem::remove(lock);
  }
}

TEST(ActivationMessage, IsARegisteredMessageNumber) {
  unsigned message = app::ActivationMessage();
  // Registered window messages lie between 0xC000 and 0xFFFF, above the private range that starts
  // at WM_USER, so the number cannot collide with a dialog's own messages.
  EXPECT_GE(message, 0xC000u);
  EXPECT_LE(message, 0xFFFFu);
  // Registering an equal name again returns the number already given, which lets separate copies
  // agree on it without exchanging it. The name without its suffix has to give a different number.
  EXPECT_EQ(message, ui::RegisterWindowMessage("vxmp-088fa840-b10d-11d3-bc36-006067709674_msg"));
  EXPECT_NE(message, ui::RegisterWindowMessage("VXMP-088FA840-B10D-11D3-BC36-006067709674"));
}

}  // namespace
