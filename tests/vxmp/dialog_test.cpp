// The dialog layer on the headless backend: templates, modal loops, message
// boxes from workers, posted messages, keys and controls.
#include "test_util.h"
#include "ui/dialog.h"
#include "ui/headless/headless.h"
#include "ui/layer.h"
#include "ui/templates.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vxmp_test::HeadlessFixture;

// ---- templates ----

TEST(Templates, EveryDialogOfTheProgramIsThere) {
  struct Expect {
    int id;
    const char* caption;
    int w, h;
  };
  // A width of 0 marks a dialog whose size is not compared; its caption, font and controls are
  // still checked.
  const Expect expected[] = {{100, "About VXMP", 240, 94},
                             {101, "Mediquill", 366, 378},
                             {102, "Mediquill", 366, 362},
                             {103, "Ospryn Distribution Package", 366, 290},
                             {104, "Mediquill", 366, 294},
                             {105, "Install to USB Flash Drive", 0, 0},
                             {106, "Create a Bootable Image", 226, 153},
                             {107, "Create Bootable Diskette Set", 0, 0},
                             {108, "Release Information", 205, 142},
                             {109, "Create Bootable CD Image", 251, 122},
                             {110, "Create Diskette Set", 0, 0},
                             {111, "Copy Progress", 0, 0},
                             {112, "Burn CD", 0, 0},
                             {141, "View Readme", 427, 313},
                             {142, "", 88, 26},
                             {144, "Update Diagnostic Partition", 192, 87}};
  // With every id below found, the equal count means the program holds no template that lacks a
  // row here. A new dialog therefore needs a new row.
  EXPECT_EQ(ui::AllTemplates().size(), std::size(expected));
  for (const Expect& e : expected) {
    const ui::DialogTemplate* t = ui::FindTemplate(e.id);
    ASSERT_NE(t, nullptr) << e.id;
    EXPECT_EQ(t->caption, e.caption) << e.id;
    EXPECT_EQ(t->font, "MS Shell Dlg");
    EXPECT_EQ(t->fontSize, 8);
    if (e.w != 0) {
      EXPECT_EQ(t->rect.w, e.w) << e.id;
      EXPECT_EQ(t->rect.h, e.h) << e.id;
    }
    // The bounds come from the template's own rect, not from the table, so dialogs listed with
    // width 0 are covered too.
    for (const ui::ControlTemplate& c : t->controls) {
      // Every control lies inside its dialog (hidden buttons included).
      EXPECT_LE(c.rect.Right(), t->rect.w) << e.id << " control " << c.id;
      EXPECT_GE(c.rect.x, 0);
    }
  }
  EXPECT_EQ(ui::FindTemplate(99), nullptr);
}

// A button that a layout does not use stays in the template as a hidden control instead of being
// left out. Code can thus look up the same id in any of 101 to 104 and get a control.
TEST(Templates, MainDialogLayoutsShareTheirControls) {
  struct Place {
    int id;
    ui::Rect at[4];  // 101 .. 104; w == 0: hidden
  };
  // The position in at[] is the template id minus 101, and an empty {} gives width 0, meaning
  // hidden. Button 1003, for example, is visible in 101 and hidden in 102, 103 and 104.
  const Place places[] = {
      {1000, {{8, 134, 166, 30}, {8, 130, 166, 30}, {8, 131, 166, 30}, {8, 134, 166, 30}}},
      {1002, {{191, 134, 166, 30}, {191, 130, 166, 30}, {191, 131, 166, 30}, {191, 134, 166, 30}}},
      {1003, {{8, 215, 166, 30}, {}, {}, {}}},
      {1005, {{191, 215, 166, 30}, {8, 211, 166, 30}, {}, {187, 28, 11, 9}}},
      {1001, {{8, 296, 166, 30}, {191, 211, 166, 30}, {8, 212, 166, 30}, {205, 22, 17, 9}}},
      {1045, {{191, 296, 166, 30}, {100, 292, 166, 30}, {191, 212, 166, 30}, {99, 219, 166, 30}}}};
  for (int i = 0; i < 4; ++i) {
    const ui::DialogTemplate* t = ui::FindTemplate(101 + i);
    EXPECT_EQ((t->style & ui::dialog_style::kMinimizeBox) != 0, i > 0);
    EXPECT_EQ(t->Find(1025)->rect, (ui::Rect{7, 7, 350, 74}));
    EXPECT_EQ(t->Find(1008)->rect, (ui::Rect{7, 89, 350, 12}));
    EXPECT_EQ(t->Find(1009)->cls, ui::ControlClass::HoverFontStatic);
    EXPECT_EQ(t->Find(1007)->text, "Click here to view the readme");
    for (const Place& p : places) {
      const ui::ControlTemplate* c = t->Find(p.id);
      ASSERT_NE(c, nullptr) << 101 + i << " lacks " << p.id;
      EXPECT_EQ(c->cls, ui::ControlClass::FooButton);
      bool hidden = p.at[i].w == 0;
      EXPECT_EQ((c->style & ui::style::kHidden) != 0, hidden) << 101 + i << " " << p.id;
      // The table holds no place for a hidden button, so its rect is not compared.
      if (hidden) continue;
      EXPECT_EQ(c->rect, p.at[i]) << 101 + i << " " << p.id;
      if (c->rect.w != 166) continue;  // the small buttons over the logo have no description
      bool described = false;
      for (const ui::ControlTemplate& d : t->controls) {
        // The description is found by its position, not by an id: same x, 32 units below the
        // button's top, 42 high. Button 1000 of dialog 101 at (8, 134) needs a static text at (8,
        // 166).
        described |= d.cls == ui::ControlClass::Static && d.rect == ui::Rect{c->rect.x, c->rect.y + 32, 166, 42};
      }
      EXPECT_TRUE(described) << 101 + i << " " << p.id;
    }
  }
}

TEST(Templates, DialogUnitsConvertWithTheFontCell) {
  // A horizontal unit is a quarter of the cell width and a vertical one an eighth of its height,
  // rounded to the nearest pixel: 8*6/4 = 12, 134*13/8 = 217.75 gives 218, 166*6/4 = 249, 30*13/8
  // = 48.75 gives 49.
  EXPECT_EQ(ui::DialogUnitsToPixels({8, 134, 166, 30}, 6, 13), (ui::Rect{12, 218, 249, 49}));
}

// ---- modal loops and boxes ----

class DialogTest : public HeadlessFixture {};

// DoModal blocks the test's thread, which is the UI thread here, so a second thread has to play
// the user. It waits until the dialog is on top, because a press before that would have no dialog
// to go to.
TEST_F(DialogTest, ModalDialogRunsItsOwnLoopUntilEndDialog) {
  ui::Dialog dialog(144);
  std::thread person([&] {
    ASSERT_TRUE(backend_.WaitFor([] { return ui::TopDialog() && ui::TopDialog()->TemplateId() == 144; }, 10s));
    backend_.Press(ui::IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);
  person.join();
  auto events = backend_.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(ui::FormatEvent(events[0]), "DIALOG open 144 Update Diagnostic Partition");
  EXPECT_EQ(ui::FormatEvent(events[1]), "DIALOG close 144");
  EXPECT_FALSE(dialog.IsOpen());
}

// A missing template is reported through the return value: -1 from DoModal, which no button id
// uses, and false from Create.
TEST_F(DialogTest, UnknownTemplateFailsToOpen) {
  ui::Dialog dialog(4711);
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_FALSE(dialog.Create());
}

TEST_F(DialogTest, WorkerBoxIsAnsweredOnTheUiThreadWhileTheWorkerWaits) {
  ui::Dialog main(101);
  ASSERT_TRUE(main.Create());
  ui::SetMainWindow(main.Handle());
  // No is not the default of a Yes/No box, so getting IDNO back shows that the queued answer was
  // used.
  backend_.QueueAnswer(ui::IDNO);
  std::atomic<bool> returned{false};
  int answer = 0;
  std::thread worker([&] {
    answer = ui::MessageBox(ui::MainWindow(), "Replace it?", "File Exists", ui::MB_YESNO | ui::MB_ICONQUESTION);
    returned = true;
  });
  // This wait does not run the UI queue, so the request stays pending and the two checks below see
  // a stable state.
  ASSERT_TRUE(ui::WaitForWorkerBoxes(1, 10s));  // the worker waits for its answer
  EXPECT_FALSE(returned);  // nothing answers while the UI thread does not run
  EXPECT_TRUE(Boxes().empty());
  // Running the loop here lets the UI thread show the box, take the queued answer and wake the
  // worker.
  ASSERT_TRUE(backend_.RunUntil([&] { return returned.load(); }, 10s));
  worker.join();
  EXPECT_EQ(answer, ui::IDNO);
  ASSERT_EQ(Boxes().size(), 1u);
  // The box is recorded with the test's own thread id although the worker asked for it.
  EXPECT_EQ(Boxes()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(ui::FormatEvent(Boxes()[0]), "BOX [File Exists] Replace it?");
}

TEST_F(DialogTest, BoxesGetTheirDefaultButtonWithoutAQueuedAnswer) {
  EXPECT_EQ(ui::MessageBox(ui::kNoWindow, "a", "c", ui::MB_YESNO), ui::IDYES);
  // MB_DEFBUTTON2 moves the default from Yes to No, the second button.
  EXPECT_EQ(ui::MessageBox(ui::kNoWindow, "a", "c", ui::MB_YESNO | ui::MB_DEFBUTTON2), ui::IDNO);
  backend_.QueueAnswer(ui::IDYES);  // not offered by an OK box: the default it is
  EXPECT_EQ(ui::MessageBox(ui::kNoWindow, "line 1\nline 2", "c", ui::MB_OK), ui::IDOK);
  // The line break is written as a backslash and an n, so an event stays on one line of the output
  // that scripts and tests read line by line.
  EXPECT_EQ(ui::FormatEvent(Boxes()[2]), "BOX [c] line 1\\nline 2");
}

TEST_F(DialogTest, WorkerStillWaitingWhenTheMainWindowClosesGetsTheEscapeAnswer) {
  ui::Dialog main(101);
  ASSERT_TRUE(main.Create());
  ui::SetMainWindow(main.Handle());
  int answer = 0;
  std::thread worker([&] { answer = ui::MessageBox(ui::MainWindow(), "Continue?", "Warning", ui::MB_YESNO); });
  ASSERT_TRUE(ui::WaitForWorkerBoxes(1, 10s));  // asked, and waiting
  // Closing the main window must release the worker by itself: the UI loop does not run before the
  // join, which would otherwise never return. A Yes/No box has no Cancel, so its escape answer is
  // No.
  main.DestroyWindow();
  worker.join();
  EXPECT_EQ(answer, ui::IDNO);
  // The box the worker asked for is still on the UI thread's queue: it finds
  // the question answered and shows nothing.
  ASSERT_TRUE(ui::WaitForWorkerBoxes(0, 10s));
  bool ran = false;
  // This marker is queued behind the worker's box. Once it has run, the box has had its turn, and
  // the empty list below is not just a matter of timing.
  backend_.Post([&ran] { ran = true; });
  ASSERT_TRUE(backend_.RunUntil([&] { return ran; }, 10s));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(DialogTest, WorkerAskingAfterTheMainWindowClosedGetsTheEscapeAnswerAtOnce) {
  ui::Dialog main(101);
  ASSERT_TRUE(main.Create());
  ui::SetMainWindow(main.Handle());
  main.DestroyWindow();
  int answer = 0;
  // The join keeps the UI thread busy, so the call has to return without its help.
  std::thread([&] { answer = ui::MessageBox(ui::MainWindow(), "Continue?", "Warning", ui::MB_OKCANCEL); }).join();
  EXPECT_EQ(answer, ui::IDCANCEL);  // the UI thread never ran: nobody was asked
  EXPECT_TRUE(Boxes().empty());
}

// Records WM_USER + 1 messages.
class Recorder : public ui::Dialog {
 public:
  // Template 144 merely provides a window to post to.
  Recorder() : ui::Dialog(144) {
    // The vector has no lock. It relies on the handler running on the UI thread, inside RunUntil,
    // and not on the threads that post.
    OnMessage(ui::WM_USER + 1, [this](uintptr_t w, intptr_t l) {
      received.emplace_back(w, l);
      return intptr_t(0);
    });
  }
  std::vector<std::pair<uintptr_t, intptr_t>> received;
};

TEST_F(DialogTest, MessagesPostedFromSeveralThreadsArriveInOrderPerSender) {
  Recorder dialog;
  ASSERT_TRUE(dialog.Create());
  constexpr int kSenders = 4, kEach = 300;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      // The first parameter carries the sender and the second its running number, so the order can
      // be checked for each sender separately.
      for (int i = 0; i < kEach; ++i) ui::PostMessage(dialog.Handle(), ui::WM_USER + 1, uintptr_t(s), i);
    });
  }
  // All 4 * 300 = 1200 messages are posted before the loop first runs, so the queue has to hold
  // them all.
  for (auto& t : senders) t.join();
  ASSERT_TRUE(backend_.RunUntil([&] { return dialog.received.size() == kSenders * kEach; }, 10s));
  // Each sender's expected number starts at 0, the map's value for a new key. How the senders'
  // messages interleave is left open.
  std::map<uintptr_t, intptr_t> next;
  for (auto [sender, seq] : dialog.received) {
    EXPECT_EQ(seq, next[sender]) << "sender " << sender;
    // Continuing from the number received, not from the expected one, reports a single gap once
    // instead of at every later message.
    next[sender] = seq + 1;
  }
}

TEST_F(DialogTest, MessageToAClosedDialogIsDropped) {
  auto dialog = std::make_unique<Recorder>();
  ASSERT_TRUE(dialog->Create());
  ui::WindowHandle old = dialog->Handle();
  dialog->DestroyWindow();
  ASSERT_TRUE(dialog->Create());  // a new window, a new handle
  EXPECT_NE(dialog->Handle(), old);
  // The stale message goes first, so it would arrive before the valid one if handles were reused
  // or not checked.
  ui::PostMessage(old, ui::WM_USER + 1, 1, 1);
  ui::PostMessage(dialog->Handle(), ui::WM_USER + 1, 2, 2);
  ASSERT_TRUE(backend_.RunUntil([&] { return !dialog->received.empty(); }, 10s));
  // The condition never holds, so this runs the loop for the full 10 ms and gives a wrongly
  // delivered message time to show up.
  backend_.RunUntil([] { return false; }, 10ms);
  EXPECT_EQ(dialog->received, (std::vector<std::pair<uintptr_t, intptr_t>>{{2, 2}}));
}

TEST_F(DialogTest, ModalChildDisablesItsOwner) {
  ui::Dialog main(101);
  ASSERT_TRUE(main.Create());
  main.ShowWindow(true);
  ui::SetMainWindow(main.Handle());
  // No owner is passed: the child takes the main window set above, as the Parent check at the end
  // shows.
  ui::Dialog child(100);
  std::atomic<bool> ownerDisabled{false};
  std::thread person([&] {
    ASSERT_TRUE(backend_.WaitFor([&] { return child.IsOpen(); }, 10s));
    // The owner's state has to be read while the child is open, so the check is handed to the UI
    // thread, which is inside DoModal at that time.
    backend_.Call([&] { ownerDisabled = !main.IsWindowEnabled(); }, 10s);
    backend_.PressEnter();
  });
  EXPECT_EQ(child.DoModal(), ui::IDOK);
  person.join();
  EXPECT_TRUE(ownerDisabled);
  // The owner must be usable again once DoModal has returned.
  EXPECT_TRUE(main.IsWindowEnabled());
  EXPECT_EQ(child.Parent(), main.Handle());
}

// ---- keys and controls ----

class KeysTest : public DialogTest {
 protected:
  // These tests create the dialog without a modal loop and send keys and clicks straight to it
  // from the test's thread, so the log can be read right after each call.
  void SetUp() override {
    ASSERT_TRUE(dialog_.Create());
    dialog_.ShowWindow(true);
  }
  // Template 106: OK is the default button, "..." (1014) a plain one.
  class Dlg : public ui::Dialog {
   public:
    Dlg() : ui::Dialog(106) {
      OnCommand(1014, [this] { log.push_back("browse"); });
      OnCommand(1043, [this] { log.push_back("diskette"); });
      OnCommand(1015, [this] { log.push_back("typed " + Item(1015).Text()); }, ui::Notify::EditChange);
    }
    std::vector<std::string> log;
    int ended = 0;

   protected:
    // The overrides log without ending the dialog, so one test can send Enter or Escape several
    // times to the same window.
    void OnOK() override { log.push_back("ok"); }
    void OnCancel() override { log.push_back("cancel"); }
  } dialog_;
};

TEST_F(KeysTest, EnterClicksTheFocusedPushButtonElseTheDefaultOne) {
  // 1041 is a radio button, not a push button, so Enter passes it by and goes to OK.
  dialog_.Item(1041).SetFocus();
  dialog_.PressEnter();
  dialog_.Item(1014).SetFocus();
  dialog_.PressEnter();
  dialog_.Item(ui::IDOK).Enable(false);
  dialog_.Item(1041).SetFocus();
  dialog_.PressEnter();  // the default button is disabled: nothing
  EXPECT_EQ(dialog_.log, (std::vector<std::string>{"ok", "browse"}));
}

TEST_F(KeysTest, EscapeAndTheCloseBoxNeedAnEnabledCancel) {
  dialog_.PressEscape();
  dialog_.HandleMessage(ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  // Both ways of closing logged one cancel each before this line. With Cancel disabled neither may
  // add another, which leaves two entries.
  dialog_.Item(ui::IDCANCEL).Enable(false);
  dialog_.PressEscape();
  dialog_.HandleMessage(ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  EXPECT_EQ(dialog_.log, (std::vector<std::string>{"cancel", "cancel"}));
}

TEST_F(KeysTest, ClicksRespectDisabledHiddenAndRadioGroups) {
  EXPECT_FALSE(dialog_.Item(1041).IsChecked());
  dialog_.ClickControl(1041);
  // 1041 and 1043 form one radio group: checking the second clears the first. 1041 has no handler,
  // so its click leaves no log entry.
  dialog_.ClickControl(1043);
  EXPECT_FALSE(dialog_.Item(1041).IsChecked());
  EXPECT_TRUE(dialog_.Item(1043).IsChecked());
  dialog_.Item(1043).Enable(false);
  dialog_.ClickControl(1043);
  dialog_.Item(1014).Show(false);
  dialog_.ClickControl(1014);
  // The text arrives as one change, so the handler logs the whole path once and not once per
  // character.
  dialog_.TypeText(1015, R"(C:\x\diags.img)");
  EXPECT_EQ(dialog_.log, (std::vector<std::string>{"diskette", R"(typed C:\x\diags.img)"}));
  // 1043 took the focus when it was clicked and keeps it although it was disabled since. The
  // ignored clicks and the typed text do not move it.
  EXPECT_EQ(dialog_.FocusedControl(), 1043);
}

TEST_F(DialogTest, ComboKeepsSortedEntriesWithTheirData) {
  ui::Dialog dialog(105);
  ASSERT_TRUE(dialog.Create());
  ui::Control combo = dialog.Item(1004);
  // AddString returns the index at which the entry landed in the sorted list, and the data must be
  // set at that index.
  combo.SetItemData(combo.AddString("(sdc) 2000MB - B"), 3);
  combo.SetCurSel(0);
  // This entry sorts before the first one and lands at index 0. Its data must not overwrite the 3
  // that moved to index 1 with its entry.
  combo.SetItemData(combo.AddString("(sdb) 1004MB - A"), 2);
  EXPECT_EQ(combo.Count(), 2);
  EXPECT_EQ(combo.ItemText(0), "(sdb) 1004MB - A");
  EXPECT_EQ(combo.ItemData(0), 2u);
  EXPECT_EQ(combo.CurSel(), 1);  // the selected entry moved down
  // An index outside the list clears the selection instead of keeping the old one, and data of a
  // missing entry reads as 0.
  combo.SetCurSel(5);
  EXPECT_EQ(combo.CurSel(), -1);
  EXPECT_EQ(combo.ItemData(7), 0u);

  ui::Dialog burn(112);  // unsorted: drive-letter order as added
  ASSERT_TRUE(burn.Create());
  burn.Item(1032).AddString("F: B");
  // In a sorted list "E: A" would land at 0; index 1 shows that it was appended.
  EXPECT_EQ(burn.Item(1032).AddString("E: A"), 1);
}

TEST_F(DialogTest, ControlsOfAClosedWindowGoEmpty) {
  ui::Dialog dialog(111);
  ASSERT_TRUE(dialog.Create());
  ui::Control bar = dialog.Item(1020);
  bar.SetRange(0, 100);
  // A position beyond the range is clamped to its end, here 250 to 100.
  bar.SetPos(250);
  EXPECT_EQ(bar.Pos(), 100);
  dialog.DestroyWindow();
  // The Control object outlives its window: it tests false, ignores writes and reads 0. Item
  // returns the same empty kind for an id that the dialog does not have.
  EXPECT_FALSE(bar);
  bar.SetPos(5);  // harmless
  EXPECT_EQ(bar.Pos(), 0);
  EXPECT_FALSE(dialog.Item(4711));
}

TEST_F(DialogTest, DeviceChangesReachEveryOpenDialogAndTimersTick) {
  struct Dlg : ui::Dialog {
    explicit Dlg(int id) : ui::Dialog(id) {
      OnMessage(ui::WM_DEVICECHANGE, [this](uintptr_t w, intptr_t) {
        events.push_back(w);
        return intptr_t(1);
      });
      OnMessage(ui::WM_TIMER, [this](uintptr_t w, intptr_t) {
        // The timer's id arrives as the parameter, so each tick of timer 7 adds 7 and the limit of
        // 14 below stands for two ticks.
        ticks += int(w);
        return intptr_t(0);
      });
    }
    std::vector<uintptr_t> events;
    int ticks = 0;
  } usb(105), diskette(107);
  ASSERT_TRUE(usb.Create());
  ASSERT_TRUE(diskette.Create());
  // The change is reported from a thread other than the UI thread and reaches the dialogs when the
  // loop runs.
  std::thread([&] { backend_.DeviceChange(ui::DBT_DEVICEARRIVAL); }).join();
  usb.SetTimer(7, 1);
  ASSERT_TRUE(backend_.RunUntil([&] { return !diskette.events.empty() && usb.ticks >= 14; }, 10s));
  usb.KillTimer(7);
  // Exactly one event per dialog: nothing is lost and nothing is delivered twice.
  EXPECT_EQ(usb.events, (std::vector<uintptr_t>{ui::DBT_DEVICEARRIVAL}));
  EXPECT_EQ(diskette.events, (std::vector<uintptr_t>{ui::DBT_DEVICEARRIVAL}));
}

TEST_F(DialogTest, SaveFileDialogTakesTheFilterAsItStands) {
  ui::SaveFileRequest request;
  request.title = "Select Location for the Image File";
  request.filter = "Image Files (*.img)|*.img|All Files|*.*||";
  // Without a queued path the dialog counts as cancelled, yet its request is recorded like the
  // answered one.
  EXPECT_EQ(ui::ShowSaveFileDialog(request), std::nullopt);
  backend_.QueueSaveFile("/tmp/x.img");
  EXPECT_EQ(ui::ShowSaveFileDialog(request), std::optional<std::string>("/tmp/x.img"));
  ASSERT_EQ(backend_.SaveFileRequests().size(), 2u);
  EXPECT_EQ(backend_.SaveFileRequests()[0].filter, request.filter);
  auto filters = ui::ParseFilter(request.filter);
  // The filter is a list of description and pattern pairs split at "|"; the closing "||" must not
  // produce a third, empty pair.
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].description, "Image Files (*.img)");
  EXPECT_EQ(filters[0].pattern, "*.img");
  EXPECT_EQ(filters[1].description, "All Files");
  EXPECT_EQ(filters[1].pattern, "*.*");
}

TEST_F(DialogTest, WaitCursorShowsWhileItLives) {
  {
    ui::WaitCursor outer;
    {
      ui::WaitCursor inner;
      EXPECT_TRUE(backend_.Busy());
    }
    // Wait cursors nest: the end of the inner one must not clear the busy state while the outer
    // one lives.
    EXPECT_TRUE(backend_.Busy());
  }
  EXPECT_FALSE(backend_.Busy());
}

}  // namespace
