// The work of a flow (the image tool, a raw copy, the update, a burn) on a
// thread of its own, owned by the dialog that started it. The work reports
// to that dialog only through typed messages, which reach the dialog's
// handler on the UI thread in the order they were sent; nothing else of the
// dialog is touched from the work's thread.
//
// Destroying the task asks the work to stop and waits for its thread. A
// message box the work shows, or waits for, while it is asked to stop gets
// its escape answer at once (the Cancel of a prompt, No of a question), so a
// prompt never holds up the end; the work itself decides where else it may
// stop early. Messages sent after the task is gone, or once its dialog's
// window has closed, are dropped.
#pragma once

#include "ui/types.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>

namespace ui {

// WM_TASK_DONE's code of a failure that has no system error.
constexpr unsigned kNoSystemError = 0xFFFFFFFF;

// WM_TASK_PROGRESS: a percentage (0 leaves the display as it is) and, when
// there is one, a status text.
struct TaskProgress {
  unsigned percent = 0;
  std::optional<std::string> status;
  bool operator==(const TaskProgress&) const = default;
};

// WM_TASK_DONE: success (code 0, no failure text), or the system error code
// (kNoSystemError when there is none) with the failure's text.
struct TaskDone {
  unsigned code = 0;
  std::optional<std::string> failure;
  bool Succeeded() const { return code == 0 && !failure; }
  bool operator==(const TaskDone&) const = default;
};

// WM_IMAGE_DONE: the image tool's exit code.
struct ImageDone {
  unsigned exitCode = 0;
  bool operator==(const ImageDone&) const = default;
};

using TaskMessage = std::variant<TaskProgress, TaskDone, ImageDone>;

struct TaskChannel;  // between a task's thread and its dialog

// What the work has of its task.
class TaskContext {
 public:
  // Sends message to the task's dialog. The work's last act is its final
  // message: whoever handles it may start the next work on the same task.
  void Post(TaskMessage message) const;
  // Asked when the dialog goes (see above).
  const std::stop_token& StopToken() const { return stop_; }
  // The window that gets the messages, and owns the work's boxes.
  WindowHandle Window() const { return window_; }

 private:
  friend class Task;
  TaskContext(std::shared_ptr<TaskChannel> channel, WindowHandle window, std::stop_token stop)
      : channel_(std::move(channel)), window_(window), stop_(std::move(stop)) {}
  std::shared_ptr<TaskChannel> channel_;
  WindowHandle window_;
  std::stop_token stop_;
};

class Task {
 public:
  using Handler = std::function<void(const TaskMessage&)>;
  using Work = std::function<void(const TaskContext&)>;

  // handler gets the messages on the UI thread.
  explicit Task(Handler handler);
  ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // Starts work on a thread of its own, for the dialog whose window is given,
  // after the thread of an earlier run has ended. Returns 0, or the system
  // error code when no thread can be started. UI thread.
  unsigned Start(WindowHandle window, Work work);

 private:
  std::shared_ptr<TaskChannel> channel_;
  std::jthread thread_;
};

// The stop token of the task whose thread calls this; an empty one on any
// other thread. The layer's message boxes watch it.
std::stop_token CurrentTaskStop();

}  // namespace ui
