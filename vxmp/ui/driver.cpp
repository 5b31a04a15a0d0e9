/*
 * Carries scripted input to the user interface and logs what it shows. Actions such as Press and
 * Type go through OnTopDialog, which runs them on the UI thread against the dialog on top at that
 * moment. In the other direction, the backend reports dialogs and boxes, which land in the
 * Journal, and boxes draw their replies from queues that QueueAnswer and QueueSaveFile fill.
 * Separate mutexes guard the journal and the two answer queues, so queueing may happen on another
 * thread.
 */
#include "ui/driver.h"

#include "ui/dialog.h"
#include "ui/layer.h"

#include <condition_variable>
#include <memory>
#include <thread>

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
      // A line feed becomes a backslash and an n, so a two-line text still gives one event line.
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

// The echo pointer is copied under the lock and the printing done after it, so slow output doesn't
// block other threads. A file given to SetEcho must therefore stay open until running Record calls
// finish.
void Journal::Record(ShownEvent event) {
  std::FILE* echo = nullptr;
  {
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

void OnTopDialog(Backend& backend, std::function<void(Dialog&)> action) {
  // The top dialog is looked up when run executes, not when it is posted, so an earlier action
  // that opens or closes a dialog changes the target. With no dialog the action is dropped.
  auto run = [action] {
    if (Dialog* d = TopDialog()) action(*d);
  };
  if (backend.IsUiThread()) {
    run();
  } else {
    backend.Post(run);
  }
}

bool Driver::Call(std::function<void()> fn, Millis timeout) {
  if (backend_.IsUiThread()) {
    fn();
    return true;
  }
  // Shared ownership keeps this state alive for the posted call when the waiter has already timed
  // out and returned.
  struct Shared {
    std::function<void()> fn;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto shared = std::make_shared<Shared>();
  shared->fn = std::move(fn);
  backend_.Post([shared] {
    shared->fn();
    std::lock_guard lock(shared->m);
    shared->done = true;
    shared->cv.notify_all();
  });
  std::unique_lock lock(shared->m);
  // The predicate covers a call that finished before the wait began as well as spurious wake-ups;
  // at timeout its value is the result.
  return shared->cv.wait_for(lock, timeout, [&] { return shared->done; });
}

void Driver::Press(ControlId id) {
  OnTopDialog(backend_, [this, id](Dialog& d) { backend_.DeliverClick(d, id); });
}

void Driver::PressEnter() {
  OnTopDialog(backend_, [this](Dialog& d) { backend_.DeliverKey(d, true); });
}

void Driver::PressEscape() {
  OnTopDialog(backend_, [this](Dialog& d) { backend_.DeliverKey(d, false); });
}

void Driver::Menu(unsigned command) {
  OnTopDialog(backend_, [this, command](Dialog& d) { backend_.DeliverMenu(d, command); });
}

void Driver::Choose(ControlId id, int index) {
  OnTopDialog(backend_, [this, id, index](Dialog& d) { backend_.DeliverChoice(d, id, index); });
}

void Driver::Type(ControlId id, std::string text) {
  OnTopDialog(backend_, [this, id, text = std::move(text)](Dialog& d) { backend_.DeliverText(d, id, text); });
}

// The state is read on the UI thread just before the click, so clicks posted earlier already
// count.
void Driver::Check(ControlId id, bool on) {
  OnTopDialog(backend_, [this, id, on](Dialog& d) {
    if (d.Item(id).IsChecked() != on) backend_.DeliverClick(d, id);
  });
}

void Driver::QueueAnswer(int button) {
  std::lock_guard lock(answersMutex_);
  answers_.push_back(button);
}

void Driver::QueueSaveFile(std::optional<std::string> path) {
  std::lock_guard lock(answersMutex_);
  saveAnswers_.push_back(std::move(path));
}

void Driver::SetScripted(std::FILE* echo) {
  scripted_ = true;
  journal_.SetEcho(echo);
}

void Driver::Record(ShownEvent::Kind kind, const Dialog& dialog) {
  if (!scripted_) return;
  ShownEvent e;
  e.kind = kind;
  e.templateId = dialog.TemplateId();
  if (kind == ShownEvent::Kind::Open) e.caption = dialog.Caption();
  journal_.Record(std::move(e));
}

void Driver::Opened(const Dialog& dialog) { Record(ShownEvent::Kind::Open, dialog); }
void Driver::Closed(const Dialog& dialog) { Record(ShownEvent::Kind::Close, dialog); }
void Driver::CameToFront(const Dialog& dialog) { Record(ShownEvent::Kind::Front, dialog); }

std::optional<int> Driver::TakeAnswer() {
  std::lock_guard lock(answersMutex_);
  if (answers_.empty()) return std::nullopt;
  int queued = answers_.front();
  answers_.pop_front();
  return queued;
}

// A queued button the box doesn't offer is used up all the same, and the default is returned.
int Driver::Resolve(unsigned flags, std::optional<int> queued) {
  return queued && OffersButton(flags, *queued) ? *queued : DefaultButton(flags);
}

std::optional<int> Driver::AnswerBox(const BoxRequest& request) {
  ShownEvent e;
  e.kind = ShownEvent::Kind::Box;
  e.caption = request.caption;
  e.text = request.text;
  e.flags = request.flags;
  e.thread = std::this_thread::get_id();
  std::optional<int> queued = TakeAnswer();
  std::optional<int> answer;
  // An empty queue differs from kHoldAnswer and so resolves to the default button. With -1 then 6
  // queued, this call takes the -1 and returns nothing; HeldAnswer later takes the 6.
  if (queued != kHoldAnswer) answer = e.answer = Resolve(request.flags, queued);
  journal_.Record(std::move(e));  // a held box: up now, answered later
  return answer;
}

// Nothing means no answer is queued yet, so the caller has to ask again.
std::optional<int> Driver::HeldAnswer(unsigned flags) {
  std::optional<int> queued = TakeAnswer();
  if (!queued) return std::nullopt;
  return Resolve(flags, queued);
}

std::optional<std::string> Driver::AnswerSaveFile(const SaveFileRequest& request) {
  ShownEvent e;
  e.kind = ShownEvent::Kind::SaveFile;
  e.caption = request.title;
  e.text = request.initialName;
  journal_.Record(std::move(e));
  std::lock_guard lock(answersMutex_);
  // An empty queue and a queued nullopt both come back as nothing, which means cancelled.
  if (saveAnswers_.empty()) return std::nullopt;
  std::optional<std::string> answer = saveAnswers_.front();
  saveAnswers_.pop_front();
  return answer;
}

}  // namespace ui
