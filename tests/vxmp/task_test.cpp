// A flow's task on the headless backend: its messages reach the dialog's
// handler in order on the UI thread, none after the task or the window has
// gone, the task waits for its thread when it goes, and a box its work waits
// for then gets the escape answer.
#include "test_util.h"
#include "ui/dialog.h"
#include "ui/layer.h"
#include "ui/task.h"

#include <atomic>
#include <gtest/gtest.h>
#include <semaphore>
#include <thread>

namespace {

using namespace std::chrono_literals;

class TaskTest : public vxmp_test::HeadlessFixture {
 protected:
  TaskTest() { EXPECT_TRUE(dialog_.Create()); }
  // Runs the UI thread until the handler has had count messages.
  bool RunUntilReceived(size_t count) {
    return backend_.RunUntil([&] { return received_.size() >= count; }, 10s);
  }
  ui::Dialog dialog_{144};
  std::vector<ui::TaskMessage> received_;
  std::thread::id handlerThread_;
  ui::Task::Handler Record() {
    return [this](const ui::TaskMessage& message) {
      handlerThread_ = std::this_thread::get_id();
      received_.push_back(message);
    };
  }
};

TEST_F(TaskTest, MessagesReachTheHandlerInOrderOnTheUiThread) {
  std::vector<ui::TaskMessage> sent = {ui::TaskProgress{0, "Verifying the copy"}, ui::TaskProgress{50, std::nullopt},
                                       ui::ImageDone{36}, ui::TaskDone{5, "Copy failed. A write to the device"}};
  std::thread::id workThread;
  ui::Task task(Record());
  ASSERT_EQ(task.Start(dialog_.Handle(), [&](const ui::TaskContext& context) {
              workThread = std::this_thread::get_id();
              for (const ui::TaskMessage& message : sent) context.Post(message);
            }),
            0u);
  ASSERT_TRUE(RunUntilReceived(sent.size()));
  EXPECT_EQ(received_, sent);
  EXPECT_EQ(handlerThread_, std::this_thread::get_id());
  EXPECT_NE(workThread, std::this_thread::get_id());
}

TEST_F(TaskTest, GoingWaitsForTheWorkAndDropsWhatItSendsAfterwards) {
  std::atomic<bool> finished{false};
  std::binary_semaphore working{0};
  {
    ui::Task task(Record());
    ASSERT_EQ(task.Start(dialog_.Handle(), [&](const ui::TaskContext& context) {
                working.release();
                while (!context.StopToken().stop_requested()) std::this_thread::yield();
                context.Post(ui::TaskDone{});  // after the task has gone
                finished = true;
              }),
              0u);
    working.acquire();
  }
  EXPECT_TRUE(finished);  // the thread had ended when the task was gone
  bool ran = false;
  backend_.Post([&ran] { ran = true; });
  ASSERT_TRUE(backend_.RunUntil([&] { return ran; }, 10s));
  EXPECT_TRUE(received_.empty());
}

TEST_F(TaskTest, MessagesToAClosedWindowAreDropped) {
  ui::Task task(Record());
  ASSERT_EQ(task.Start(dialog_.Handle(), [](const ui::TaskContext& context) { context.Post(ui::ImageDone{0}); }), 0u);
  dialog_.DestroyWindow();  // before the UI thread got to the message
  ASSERT_TRUE(dialog_.Create());
  ASSERT_EQ(task.Start(dialog_.Handle(), [](const ui::TaskContext& context) { context.Post(ui::ImageDone{1}); }), 0u);
  ASSERT_TRUE(RunUntilReceived(1));
  bool ran = false;
  backend_.Post([&ran] { ran = true; });
  ASSERT_TRUE(backend_.RunUntil([&] { return ran; }, 10s));
  EXPECT_EQ(received_, std::vector<ui::TaskMessage>{ui::ImageDone{1}});
}

// The work waits for a person's answer when its dialog goes: the box gets the
// escape answer (the prompt's Cancel) and is never shown.
TEST_F(TaskTest, ABoxTheWorkWaitsForGetsItsEscapeAnswerWhenTheTaskGoes) {
  ui::Dialog main(101);
  ASSERT_TRUE(main.Create());
  ui::SetMainWindow(main.Handle());
  int answer = 0;
  {
    ui::Task task(Record());
    ASSERT_EQ(task.Start(dialog_.Handle(), [&](const ui::TaskContext& context) {
                answer = ui::MessageBox(context.Window(), "Please insert media.", "Media Problem",
                                        ui::MB_OKCANCEL | ui::MB_ICONEXCLAMATION);
              }),
              0u);
    ASSERT_TRUE(ui::WaitForWorkerBoxes(1, 10s));
  }
  EXPECT_EQ(answer, ui::IDCANCEL);
  bool ran = false;
  backend_.Post([&ran] { ran = true; });
  ASSERT_TRUE(backend_.RunUntil([&] { return ran; }, 10s));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(TaskTest, ABoxOfAnotherThreadIsNotCutShort) {
  int answer = 0;
  backend_.QueueAnswer(ui::IDOK);
  std::thread worker([&] { answer = ui::MessageBox(ui::kNoWindow, "Go on?", "Question", ui::MB_OKCANCEL); });
  ASSERT_TRUE(ui::WaitForWorkerBoxes(1, 10s));
  { ui::Task task(Record()); }  // a task that goes has no say over it
  ASSERT_TRUE(backend_.RunUntil([&] { return answer != 0; }, 10s));
  worker.join();
  EXPECT_EQ(answer, ui::IDOK);
}

}  // namespace
