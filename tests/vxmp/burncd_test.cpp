// The burn thread and the writer dialog headless, on a simulated writer: the
// percentages and status texts in their order, the writer list, the progress
// handler, and the refusal without a writer.
#include "burn/burncd.h"
#include "burn/io.h"
#include "app/common.h"
#include "app/runmodes.h"
#include "sim_root.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <future>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vxmp_test::HeadlessFixture;

// The tests append their own lines to this text. A repeated name is settled by the later line: sr1
// below adds a second product line and is listed as CDRW 8000.
constexpr const char* kWriter = "vendor = VORNSIM\nproduct = CDRW 4000\nwrites = cd-r cd-rw\n";

// One WM_TASK_PROGRESS as the dialog got it.
struct Step {
  unsigned percent;
  // Empty when the message carried a null pointer, which means a change of percentage without a
  // new text.
  std::optional<std::string> status;
  bool operator==(const Step&) const = default;
};

// Takes the burn thread's messages as CBurnCD does, and keeps them.
class Receiver : public ui::Dialog {
 public:
  // 112 is also the number CBurnCD opens under, so the burn thread gets a window of the same kind
  // without the real dialog's own handling.
  Receiver() : ui::Dialog(112) {
    OnMessage(app::WM_TASK_PROGRESS, [this](uintptr_t percent, intptr_t status) {
      // The pointer travels as an integer in the message. Its text is copied here, so steps stays
      // readable whatever the sender later does with its buffer.
      const char* text = reinterpret_cast<const char*>(status);
      steps.push_back({static_cast<unsigned>(percent), text ? std::optional<std::string>(text) : std::nullopt});
      return intptr_t(0);
    });
    OnMessage(app::WM_TASK_DONE, [this](uintptr_t, intptr_t) {
      // Burn waits on this flag, so it has to clear it before each new thread.
      done = true;
      return intptr_t(0);
    });
  }
  std::vector<Step> steps;
  bool done = false;
};

class BurnThreadTest : public HeadlessFixture {
 protected:
  BurnThreadTest() {
    // Waits between retries become no-ops, otherwise a drive that stays not ready would hold the
    // test up for real time.
    burn::SetRetrySleep([](unsigned) {});
    std::string image;
    // Each block has its own letter, 'a' to 't', so a block written to the wrong place or twice
    // shows up when the disc is compared. 20 blocks of 2,048 bytes make 40,960.
    for (int block = 0; block < 20; ++block) image += std::string(2048, static_cast<char>('a' + block));
    folder_.Write("image.iso", image);
  }
  // The hook lives outside the fixture, so it is put back for the tests that follow.
  ~BurnThreadTest() override { burn::SetRetrySleep({}); }

  // Burns image.iso onto sr0 described by medium; the thread's result.
  unsigned Burn(const std::string& medium) {
    // A second burn in one test rewrites the description of the existing drive. The backing file
    // sr0.disc is left as it was, so a test that wants it gone must remove it first.
    if (fs::exists(sim_.Dev("sr0"))) {
      sim_.Write(sim_.Dev("sr0"), std::string(kWriter) + medium);
    } else {
      sim_.AddCdDrive("sr0", std::string(kWriter) + medium);
    }
    // The window is created once and serves later burns as well.
    if (!receiver_.IsOpen()) {
      EXPECT_TRUE(receiver_.Create());
    }
    // The previous burn hid the window before its success message, so it is shown again to make
    // the IsVisible check mean something.
    receiver_.ShowWindow(true);
    // Must come before the thread starts: a flag left over from an earlier burn would end the wait
    // below at once.
    receiver_.done = false;
    receiver_.steps.clear();
    params_.window = receiver_.Handle();
    params_.device = platform::ListCdDrives().at(0);
    // The thread works through this pointer, so path_ is a member and outlives it.
    params_.imagePath = &path_;
    // Neither of the thread's results, 1 for success and 0 for failure, so a value that was never
    // assigned is recognisable.
    unsigned result = 2;
    std::thread thread([this, &result] { result = burn::BurnThread(&params_); });
    // The messages are handled while this waits, which is why the burn needs a thread of its own.
    // After a timeout the join still waits for the thread to end.
    EXPECT_TRUE(backend_.RunUntil([this] { return receiver_.done; }, 10s));
    // result is written by the thread and may be read only after this.
    thread.join();
    return result;
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    // Boxes are collected over the whole test, so after two burns the list holds those of both.
    for (const ui::HeadlessEvent& box : Boxes()) captions.push_back(box.caption);
    return captions;
  }

  vxmp_test::TempFolder folder_;
  vxmp_test::SimRoot sim_;
  // Built from folder_, which therefore has to be declared above it.
  std::string path_ = (folder_.Path() / "image.iso").string();
  Receiver receiver_;
  burn::BurnParams params_;
};

const std::optional<std::string> kNone;
std::optional<std::string> Text(const char* text) { return std::string(text); }

// 40,960 bytes: chunks at 0, 16,384 and 32,768 bytes.
std::vector<Step> Steps(bool erase) {
  // A text with 0 leaves the bar where it is, and an entry without text moves the bar alone.
  std::vector<Step> steps = {
      {0, Text(" Waiting for the drive to become ready...")}, {0, Text(" Blank check...")},
      {0, Text(" Waiting for the drive to become ready...")}, {0, Text(" Setting CD write speed...")},
      {5, Text(" Sending OPC information...")},               {10, kNone}};
  // Sent with 0, so the bar rests at 10 during the erase and goes to 30 afterwards.
  if (erase) steps.push_back({0, Text(" Erasing the CD...")});
  // The three figures of the copy fit 35 + 50 * offset / 40,960: offset 0 gives 35, 16,384 gives
  // 55 and 32,768 gives 75. The bar then stays at 75 through the two texts sent with 0, until
  // verification starts at 85.
  std::vector<Step> rest = {{30, Text(" Setting write parameters...")},
                            {35, Text(" Copying files...")},
                            {35, kNone},
                            {55, kNone},
                            {75, kNone},
                            {0, Text(" Waiting to write all data to the media...")},
                            {0, Text(" Closing the CD...")},
                            {85, Text(" Verifying the CD...")},
                            {90, kNone},
                            {96, kNone},
                            {100, kNone}};
  steps.insert(steps.end(), rest.begin(), rest.end());
  return steps;
}

TEST_F(BurnThreadTest, BlankCdRGoesThroughEveryStep) {
  EXPECT_EQ(Burn("medium = cd-r\n"), 1u);
  EXPECT_EQ(receiver_.steps, Steps(false));
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Success!"}));
  // The image is still there after the thread has ended; deleting it belongs to the dialog, as the
  // test of the chosen writer shows.
  EXPECT_EQ(sim_.Read(sim_.Dev("sr0.disc")), folder_.Read("image.iso"));
  EXPECT_FALSE(receiver_.IsVisible());  // hidden before the success message
}

TEST_F(BurnThreadTest, WrittenCdRwIsErasedBetweenTenAndThirty) {
  EXPECT_EQ(Burn("medium = cd-rw\ndisc = complete\n"), 1u);
  EXPECT_EQ(receiver_.steps, Steps(true));
}

// A failure after the lock still ends at 100 with the tray unlocked; one
// before it ends without either.
TEST_F(BurnThreadTest, EndsAtOneHundredOnEveryPathThatLocked) {
  EXPECT_EQ(Burn("medium = cd-r\nfail = 2A 02 03 0C 00 always\n"), 0u);
  ASSERT_FALSE(receiver_.steps.empty());
  // The closing 100 comes without text and says nothing about success; the result and the box do
  // that.
  EXPECT_EQ(receiver_.steps.back(), (Step{100, kNone}));
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Error"}));
  EXPECT_FALSE(sim_.State("sr0", platform::DeviceKind::kCdDrive)->locked);
}

TEST_F(BurnThreadTest, DriveThatStaysNotReadyEndsBeforeTheLock) {
  EXPECT_EQ(Burn("medium = cd-r\nfail = 00 02 02 04 03 always\n"), 0u);  // manual intervention required
  // One step and no closing 100, since nothing had been locked yet.
  EXPECT_EQ(receiver_.steps, (std::vector<Step>{{0, Text(" Waiting for the drive to become ready...")}}));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "The CD drive is not ready; cannot continue.");
  // 1E both locks and unlocks the tray, so its absence rules out either.
  for (const std::string& line : sim_.Log("sr0")) EXPECT_NE(line.substr(0, 2), "1E") << line;
}

// A drive that cannot tell its profile is taken for a CD-RW.
TEST_F(BurnThreadTest, ProfileUnknownBurnsAsCdRw) {
  // 46 is the profile query. It fails on each call, yet the blank disc is burned.
  EXPECT_EQ(Burn("medium = cd-r\nfail = 46 02 05 20 00 always\n"), 1u);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Success!"}));
}

// The lock, speed and OPC commands may fail without stopping the burn; only
// verbose mode tells, and the profile as well.
TEST_F(BurnThreadTest, LockSpeedAndOpcFailuresAreToldOnlyInVerboseMode) {
  // A fail line names the command, status, sense key, two additional sense bytes and how often. 1E
  // 02 05 24 00 thus appears below as "0x1E, Check Condition (05-2400)".
  const char* drive = "medium = cd-r\nfail = 1E 02 05 24 00 always\nfail = BB 02 05 20 00 always\n"
                      "fail = 54 02 05 20 00 always\n";
  EXPECT_EQ(Burn(drive), 1u);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Success!"}));

  fs::remove(sim_.Dev("sr0.disc"));
  // Set for the second burn alone and cleared right after it, because the modes are global and
  // this fixture's destructor restores just the retry sleep.
  app::SetRunModes({.verbose = true});
  unsigned result = Burn(drive);
  app::SetRunModes({});
  EXPECT_EQ(result, 1u);
  std::vector<std::string> texts;
  for (const ui::HeadlessEvent& box : Boxes()) texts.push_back(box.text);
  auto target = [](const char* command) {
    return "Target error trying to execute a SCSI pass through command: Cmd: " + std::string(command) + ".";
  };
  // The first text is from the quiet burn. Each failed command then gives two boxes, the target
  // error and its consequence. The failure set for 1E hits the unlock too, which comes after the
  // success message.
  EXPECT_EQ(texts, (std::vector<std::string>{"The diagnostics were successfully copied to the CD.",
                                             "Current profile: 0x0009",
                                             target("0x1E, Check Condition (05-2400)"),
                                             "Could not lock the drive.",
                                             target("0xBB, Check Condition (05-2000)"),
                                             "Could not set the optimal speed settings.",
                                             target("0x54, Check Condition (05-2000)"),
                                             "Could not set the OPC information.",
                                             "The diagnostics were successfully copied to the CD.",
                                             target("0x1E, Check Condition (05-2400)"),
                                             "Could not unlock the drive."}));
}

class BurnDialogTest : public HeadlessFixture {
 protected:
  vxmp_test::TempFolder folder_;
  vxmp_test::SimRoot sim_;
};

TEST_F(BurnDialogTest, NoWriterClosesAsCancelledAfterSaying) {
  sim_.AddCdDrive("sr0", "medium = cd-r\nwrites = none\n");  // a reader
  burn::CBurnCD dialog;
  // No second thread is needed to press anything: the dialog closes itself.
  EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "Serious Error");
  EXPECT_EQ(Boxes()[0].text, "No CD writers were found. Cannot continue with this option.");
  EXPECT_EQ(Boxes()[0].flags, ui::MB_ICONSTOP);
}

// The writers in name order; the chosen entry's drive is the one burned, and
// once Burn is pressed neither button takes another click.
TEST_F(BurnDialogTest, TheChosenWriterIsBurnedAndTheButtonsStayOff) {
  // The chosen drive becomes ready after one wait, which lasts until the buttons have been
  // looked at: a burn this small would otherwise end the dialog before the look.
  std::promise<void> looked;
  std::shared_future<void> lookedAt = looked.get_future().share();
  burn::SetRetrySleep([lookedAt](unsigned) { lookedAt.wait(); });
  sim_.AddCdDrive("sr1", std::string(kWriter) + "product = CDRW 8000\nmedium = cd-r\nbecoming-ready = 1\n", "11:1");
  sim_.AddCdDrive("sr0", std::string(kWriter) + "medium = cd-r\n", "11:0");
  folder_.Write("image.iso", std::string(4096, 'x'));
  std::string path = (folder_.Path() / "image.iso").string();
  burn::CBurnCD dialog;
  dialog.SetImagePath(&path);
  std::vector<std::string> entries;
  bool buttonsOff = false;
  // The burn ends the dialog by itself; nobody may close it under the thread.
  std::thread person([&] {
    ASSERT_TRUE(WaitTop(112));
    backend_.Call([&] {
      for (int i = 0; i < dialog.Item(1032).Count(); ++i) entries.push_back(dialog.Item(1032).ItemText(i));
      EXPECT_EQ(dialog.Item(1032).CurSel(), 0);
      EXPECT_EQ(dialog.Item(1035).Text(), " Waiting for user...");
    }, 5s);
    backend_.Choose(1032, 1);
    backend_.Press(ui::IDOK);
    backend_.Call([&] { buttonsOff = !dialog.Item(ui::IDOK).IsEnabled() && !dialog.Item(ui::IDCANCEL).IsEnabled(); },
                  5s);
    looked.set_value();
  });
  EXPECT_EQ(dialog.DoModal(), ui::IDOK);
  person.join();
  burn::SetRetrySleep({});
  EXPECT_EQ(entries, (std::vector<std::string>{"(sr0) VORNSIM CDRW 4000", "(sr1) VORNSIM CDRW 8000"}));
  EXPECT_TRUE(buttonsOff);
  EXPECT_EQ(sim_.Read(sim_.Dev("sr1.disc")), std::string(4096, 'x'));
  EXPECT_FALSE(fs::exists(sim_.Dev("sr0.disc")));
  EXPECT_FALSE(folder_.Exists("image.iso"));  // the burn's end deletes it
}

// The progress handler: the text when there is one, the bar and "%d%%" when
// the percentage is not 0, clamped at 100.
TEST_F(BurnDialogTest, ProgressSetsTextBarAndPercentage) {
  // Without a writer the dialog would close before a message could be posted.
  sim_.AddCdDrive("sr0", std::string(kWriter) + "medium = cd-r\n");
  burn::CBurnCD dialog;
  RunWithPerson(dialog, [&] {
    ASSERT_TRUE(WaitTop(112));
    ui::WindowHandle h = 0;
    backend_.Call([&] { h = dialog.Handle(); }, 5s);
    // The message is handled later, so the text must outlive this call; a string literal does.
    ui::PostMessage(h, app::WM_TASK_PROGRESS, 60, reinterpret_cast<intptr_t>(" Copying files..."));
    backend_.Call([&] {
      EXPECT_EQ(dialog.Item(1033).Pos(), 60);
      EXPECT_EQ(dialog.Item(1034).Text(), "60%");
      EXPECT_EQ(dialog.Item(1035).Text(), " Copying files...");
    }, 5s);
    // Zero with a null text changes nothing. The next message clamps 250 to 100, and the earlier
    // text is still there afterwards.
    ui::PostMessage(h, app::WM_TASK_PROGRESS, 0, 0);
    ui::PostMessage(h, app::WM_TASK_PROGRESS, 250, 0);
    backend_.Call([&] {
      EXPECT_EQ(dialog.Item(1033).Pos(), 100);
      EXPECT_EQ(dialog.Item(1034).Text(), "100%");
      EXPECT_EQ(dialog.Item(1035).Text(), " Copying files...");
    }, 5s);
    backend_.Press(ui::IDCANCEL);
  });
}

}  // namespace
