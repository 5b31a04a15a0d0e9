/*
 * Records what a backend showed and carries work over to its UI thread. Journal collects events
 * under a mutex and can echo them as text lines; the two free functions run code at once on the UI
 * thread and post it from elsewhere.
 */
#include "ui/driver.h"

#include "ui/dialog.h"
#include "ui/layer.h"

#include <condition_variable>
#include <memory>

namespace ui {

std::string FormatEvent(const ShownEvent& e) {
  switch (e.kind) {
    case ShownEvent::Kind::Open:
      return "DIALOG open " + std::to_string(e.templateId) + " " + e.caption;
    case ShownEvent::Kind::Close:
      return "DIALOG close " + std::to_string(e.templateId);
    case ShownEvent::Kind::Front:
      return "DIALOG front " + std::to_string(e.templateId);
    case ShownEvent::Kind::SaveFile:
      return "FILE [" + e.caption + "] " + e.text;
    case ShownEvent::Kind::Box: {
      std::string line = "BOX [" + e.caption + "] ";
      // Line feeds are escaped to keep one event on one line.
      for (char c : e.text) {
        if (c == '\n') {
          line += "\\n";
        } else {
          line += c;
        }
      }
      return line;
    }
  }
  return {};
}

void Journal::Record(ShownEvent event) {
  std::FILE* echo = nullptr;
  {
    // The lock ends before the file is written, so slow output does not hold up other threads.
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    echo = echo_;
  }
  if (echo != nullptr) {
    std::string line = FormatEvent(event);
    std::fprintf(echo, "%s\n", line.c_str());
    std::fflush(echo);
  }
}

std::vector<ShownEvent> Journal::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void Journal::SetEcho(std::FILE* file) {
  std::lock_guard lock(mutex_);
  echo_ = file;
}

bool CallOnUiThread(Backend& backend, std::function<void()> fn, std::chrono::milliseconds timeout) {
  if (backend.IsUiThread()) {
    fn();
    return true;
  }
  struct Shared {
    std::function<void()> fn;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared ownership keeps this alive for the posted call when the caller has already timed out.
  auto shared = std::make_shared<Shared>();
  shared->fn = std::move(fn);
  backend.Post([shared] {
    shared->fn();
    std::lock_guard lock(shared->m);
    shared->done = true;
    shared->cv.notify_all();
  });
  std::unique_lock lock(shared->m);
  // The predicate also covers fn finishing before the wait begins.
  return shared->cv.wait_for(lock, timeout, [&] { return shared->done; });
}

void OnTopDialog(Backend& backend, std::function<void(Dialog&)> action) {
  auto run = [action] {
    // The top dialog is looked up when the action runs, not when it is posted.
    if (Dialog* d = TopDialog()) action(*d);
  };
  if (backend.IsUiThread()) {
    run();
  } else {
    backend.Post(run);
  }
}

}  // namespace ui
