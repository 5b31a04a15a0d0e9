/*
 * Drives dialogs without a window system by running a message loop over a task queue and a timer
 * list. RunOne is the heart of it: one call delivers one due timer or one posted task, and
 * RunModal, ShowMessageBox, RunUntil and WaitFor repeat it until what they wait for has happened.
 * Other threads get in through Post, whose queue mutex_ guards; timers_ has no lock and is left to
 * the UI thread. Posted paints and hovers carry a window handle and look the dialog up when they
 * run, so one that has closed meanwhile is skipped.
 */
#include "ui/headless/headless.h"

#include "ui/backends.h"

#include <memory>
#include <set>

namespace ui {

namespace {
using Clock = std::chrono::steady_clock;
}

// The window of one dialog: nothing to show, only the modal loop and the
// hover tracking flags.
class HeadlessBackend::HeadlessView : public View {
 public:
  HeadlessView(HeadlessBackend& backend, Dialog& dialog) : backend_(backend), dialog_(dialog) {}
  void Show(bool visible) override {
    if (visible) backend_.PostPaint(dialog_.Handle());
  }
  void Refresh(size_t) override {}
  void Repaint(size_t) override {}
  // The loop ends on the dialog's own state, which is why EndModal has nothing to do and the 0
  // carries no result. IsEnded is read again only after RunOne returns, and RunOne waits here
  // without a time limit, so whatever ends the dialog must happen in a task or timer, or be
  // followed by a Post.
  int RunModal() override {
    backend_.PostPaint(dialog_.Handle());
    while (!dialog_.IsEnded()) backend_.RunOne(Clock::time_point::max());
    return 0;
  }
  void EndModal(int) override {}
  void BringToFront() override { backend_.CameToFront(dialog_); }
  void Focus(size_t) override {}
  bool TrackHover(size_t index, unsigned) override {
    tracked_.insert(index);
    return true;
  }
  int LineCount(size_t index) override { return EditLineCount(dialog_.Controls().at(index)); }
  bool Tracked(size_t index) const { return tracked_.count(index) != 0; }
  void Untrack(size_t index) { tracked_.erase(index); }

 private:
  HeadlessBackend& backend_;
  Dialog& dialog_;
  std::set<size_t> tracked_;
};

HeadlessBackend::HeadlessBackend() : Driver(*this, true), uiThread_(std::this_thread::get_id()) {}

HeadlessBackend::~HeadlessBackend() = default;

bool HeadlessBackend::IsUiThread() const { return std::this_thread::get_id() == uiThread_; }

void HeadlessBackend::Post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  wake_.notify_all();
}

std::unique_ptr<View> HeadlessBackend::CreateView(Dialog& dialog) {
  return std::make_unique<HeadlessView>(*this, dialog);
}

int HeadlessBackend::ShowMessageBox(const BoxRequest& request) {
  Up up(*this);
  std::optional<int> answer = AnswerBox(request);
  while (!answer) {  // held: the box's own loop runs until its answer is queued
    // The wait is cut into slices of 20 ms so that HeldAnswer is asked again even when no task or
    // timer wakes the loop.
    RunOne(Clock::now() + Millis(20));
    answer = HeldAnswer(request.flags);
  }
  return *answer;
}

std::optional<std::string> HeadlessBackend::ShowSaveFileDialog(const SaveFileRequest& request) {
  {
    std::lock_guard lock(mutex_);
    saveRequests_.push_back(request);
  }
  return AnswerSaveFile(request);
}

void HeadlessBackend::SetBusyCursor(bool busy) { busy_ = busy; }

void HeadlessBackend::SetTimer(WindowHandle window, unsigned id, unsigned ms) {
  // Dropping the old entry first keeps one timer per window and id; setting it again restarts the
  // period with the new length.
  KillTimer(window, id);
  timers_.push_back({window, id, ms, Clock::now() + Millis(ms)});
}

void HeadlessBackend::KillTimer(WindowHandle window, unsigned id) {
  std::erase_if(timers_, [&](const Timer& t) { return t.window == window && t.id == id; });
}

void HeadlessBackend::DialogOpened(const Dialog& dialog) { Opened(dialog); }

void HeadlessBackend::PostPaint(WindowHandle window) {
  Post([window] {
    if (Dialog* d = FindDialog(window)) d->HandleMessage(WM_PAINT, 0, 0);
  });
}

void HeadlessBackend::DialogClosed(const Dialog& dialog) {
  // Timers go with their dialog, otherwise RunOne would keep waking for a handle that no longer
  // finds one.
  std::erase_if(timers_, [&](const Timer& t) { return t.window == dialog.Handle(); });
  if (dialog.IsModal()) PostPaint(dialog.Parent());
  Closed(dialog);
}

bool HeadlessBackend::RunOne(Clock::time_point deadline) {
  Clock::time_point now = Clock::now();
  for (Timer& t : timers_) {
    if (t.due <= now) {
      // The next due time counts from now, so missed ticks are not made up: a 100 ms timer due at
      // 1000 but reached at 1350 fires once and is next due at 1450.
      t.due = now + Millis(t.ms);
      // The handler may set or kill timers and so move the elements of timers_. Hence window and
      // id are copied before the call, and the function returns after one timer instead of
      // continuing the loop.
      WindowHandle window = t.window;
      unsigned id = t.id;
      if (Dialog* d = FindDialog(window)) d->HandleMessage(WM_TIMER, id, 0);
      return true;
    }
  }
  Clock::time_point wakeAt = deadline;
  for (const Timer& t : timers_) wakeAt = std::min(wakeAt, t.due);
  std::function<void()> task;
  {
    std::unique_lock lock(mutex_);
    // The largest time point means no limit and gets a plain wait, since converting it to another
    // clock inside wait_until can overflow.
    if (wakeAt == Clock::time_point::max()) {
      wake_.wait(lock, [&] { return !queue_.empty(); });
    } else {
      wake_.wait_until(lock, wakeAt, [&] { return !queue_.empty(); });
    }
    // With no task, true means a timer cut the wait short and the next call will deliver it: with
    // the deadline 20 ms away and a timer due in 5, this returns true after 5 ms. At the deadline
    // it is false.
    if (queue_.empty()) return !timers_.empty() && Clock::now() < deadline;
    task = std::move(queue_.front());
    queue_.pop_front();
  }
  // Runs with mutex_ released, because the task may itself call Post or start a nested modal loop.
  task();
  return true;
}

bool HeadlessBackend::RunUntil(const std::function<bool()>& done, Millis timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  while (!done()) {
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    RunOne(std::min(deadline, now + Millis(5)));  // done() may turn true on another thread
  }
  return true;
}

Rect HeadlessBackend::PixelRect(const ControlTemplate& control) {
  return DialogUnitsToPixels(control.rect, 6, 13);
}

int HeadlessBackend::EditLineCount(const ControlState& edit) {
  // An edit 200 units wide is 300 pixels; less 4 and 17 with a scroll bar leaves 279, room for 46
  // characters of 6 pixels.
  int width = PixelRect(*edit.tmpl).w - 4 - ((edit.tmpl->style & style::kVScroll) ? 17 : 0);
  ImageSurface cell(1, 1, 0);
  cell.SetFont(Font{"", 0});
  return static_cast<int>(WrapText(cell, edit.text, width).size());
}

ImageSurface HeadlessBackend::Render(Dialog& dialog, ControlId id) {
  Control control = dialog.Item(id);
  const ControlState* s = control.State();
  if (s == nullptr) return ImageSurface(0, 0, 0);
  Rect r = PixelRect(*s->tmpl);
  ImageSurface surface(r.w, r.h, 0, systemGradient_);
  // The background is laid first, so whatever the painter leaves untouched has the dialog's
  // colour; a control without a painter comes out as this plain area.
  surface.FillRect({0, 0, r.w, r.h}, surface.System(SysColour::ButtonFace));
  if (s->painter != nullptr) {
    DrawContext context{{0, 0, r.w, r.h}, s->text, s->pressed, !s->enabled, control.HasFocus()};
    s->painter->Paint(surface, context);
  }
  return surface;
}

bool HeadlessBackend::WaitFor(std::function<bool()> condition, Millis timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // Each round has its own flag, shared with the lambda, so a lambda that runs after its round
    // was given up still writes to live memory and cannot be mistaken for a later round's result.
    auto result = std::make_shared<bool>(false);
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::duration_cast<Millis>(deadline - now);
    if (Call([condition, result] { *result = condition(); }, left) && *result) return true;
    // On the UI thread the waiter must run the queue itself, or the condition could never change
    // through a posted task; another thread just sleeps between attempts.
    if (IsUiThread()) {
      if (!RunOne(std::min(deadline, Clock::now() + Millis(5)))) continue;
    } else {
      std::this_thread::sleep_for(Millis(5));
    }
  }
}

void HeadlessBackend::MouseMove(ControlId id) {
  OnTopDialog(*this, [this, id](Dialog& d) {
    Control c = d.Item(id);
    const ControlState* s = c.State();
    if (s == nullptr || s->painter == nullptr) return;
    s->painter->OnMouseMove();
    auto* view = static_cast<HeadlessView*>(d.GetView());
    // Asked after OnMouseMove, because the painter may request tracking in that very call. The
    // flag stays set until MouseLeave, so each further move posts another hover.
    if (view->Tracked(c.Index())) {
      // The hover time passes before anything else happens.
      WindowHandle h = d.Handle();
      Post([h, id] {
        Dialog* dialog = FindDialog(h);
        if (dialog == nullptr) return;
        if (const ControlState* st = dialog->Item(id).State(); st && st->painter) st->painter->OnMouseHover();
      });
    }
  });
}

void HeadlessBackend::MouseLeave(ControlId id) {
  OnTopDialog(*this, [id](Dialog& d) {
    Control c = d.Item(id);
    const ControlState* s = c.State();
    auto* view = static_cast<HeadlessView*>(d.GetView());
    if (s == nullptr || s->painter == nullptr || !view->Tracked(c.Index())) return;
    // Cleared before the painter is told, so tracking it requests from OnMouseLeave is kept, and a
    // second leave without new tracking does nothing.
    view->Untrack(c.Index());
    s->painter->OnMouseLeave();
  });
}

void HeadlessBackend::DeviceChange(uintptr_t event) { BroadcastDeviceChange(event); }

std::vector<SaveFileRequest> HeadlessBackend::SaveFileRequests() const {
  std::lock_guard lock(mutex_);
  return saveRequests_;
}

namespace headless {

namespace {

std::optional<int> Run(int, char**, std::FILE* echo, const std::function<int(Driver&)>& program, std::string&) {
  HeadlessBackend backend;
  backend.SetEcho(echo);
  SetBackend(&backend);
  int code = program(backend);
  // The backend lives on this stack frame, so the global pointer is cleared before it is
  // destroyed.
  SetBackend(nullptr);
  return code;
}

}  // namespace

// A const at namespace scope is private to its source file by default; extern makes it visible to
// others.
extern const BackendEntry kBackend{"headless", false, Run};

}  // namespace headless

}  // namespace ui
