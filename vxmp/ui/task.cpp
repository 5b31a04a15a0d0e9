#include "ui/task.h"

#include "ui/layer.h"

#include <system_error>

namespace ui {

// The handler, and whether its task still lives; both read and written on
// the UI thread only.
struct TaskChannel {
  Task::Handler handler;
  bool alive = true;
};

namespace {

// The running work's stop token, which its thread's frame owns. A pointer:
// MinGW's thread-local storage is freed before the destructors of its
// thread-local objects run, so one with a destructor would end its thread
// on freed memory.
thread_local const std::stop_token* currentStop = nullptr;

}  // namespace

std::stop_token CurrentTaskStop() { return currentStop != nullptr ? *currentStop : std::stop_token(); }

void TaskContext::Post(TaskMessage message) const {
  Backend* backend = CurrentBackend();
  if (backend == nullptr) return;
  backend->Post([channel = channel_, window = window_, message = std::move(message)] {
    if (channel->alive && FindDialog(window) != nullptr) channel->handler(message);
  });
}

Task::Task(Handler handler) : channel_(std::make_shared<TaskChannel>()) { channel_->handler = std::move(handler); }

Task::~Task() {
  channel_->alive = false;
  thread_ = {};  // asks for the stop, then waits
}

unsigned Task::Start(WindowHandle window, Work work) {
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::jthread(
        [context = TaskContext(channel_, window, {}), work = std::move(work)](std::stop_token stop) mutable {
          context.stop_ = std::move(stop);
          currentStop = &context.stop_;
          work(context);
          currentStop = nullptr;
        });
  } catch (const std::system_error& e) {
    return static_cast<unsigned>(e.code().value());
  }
  return 0;
}

}  // namespace ui
