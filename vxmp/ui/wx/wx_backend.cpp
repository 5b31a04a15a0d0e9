// The backend itself: posted tasks in the wx loop, the modal loops'
// bookkeeping, timers, the journal's hooks, and the program around it.
#include "ui/wx/wx_internal.h"

#include "ui/backends.h"

#include <cstdlib>

namespace ui {

using namespace wx;  // the parts' shared names (wx_internal.h)

namespace {

// The application object of a dialog-based program: everything runs from
// OnRun, and wx's own command-line parsing is left out (the run-mode words
// are not wx options).
// Keeps what wx logs before the display is open, where its own target would
// show a message box and, with no display, end the process in GTK instead.
class StartupLog : public wxLog {
 public:
  explicit StartupLog(std::string* text) : text_(text) {}

 protected:
  void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override {
    if (text_->empty()) *text_ = message.utf8_string();
  }

 private:
  std::string* text_;
};

class VxmpApp : public wxApp {
 public:
  VxmpApp(std::function<int(WxBackend&)> application, bool* ran) : application_(std::move(application)), ran_(ran) {}
  bool OnInit() override {
    // The display is open: from here on wx reports in its windows.
    delete wxLog::SetActiveTarget(nullptr);
    // A dialog that must not be interrupted (the partition update) refuses
    // the end of the session.
    Bind(wxEVT_QUERY_END_SESSION, [](wxCloseEvent& e) {
      if (!QueryEndSession() && e.CanVeto()) {
        e.Veto();
      } else {
        e.Skip();
      }
    });
    return true;
  }
  int OnRun() override {
    *ran_ = true;
    WxBackend backend;
    SetBackend(&backend);
    int code = application_(backend);
    SetBackend(nullptr);
    return code;
  }

 private:
  std::function<int(WxBackend&)> application_;
  bool* ran_;
};

}  // namespace

// ---- WxBackend ----

WxBackend::WxBackend()
    : Driver(*this, false), alive_(std::make_shared<bool>(true)), disabledInput_(new DisabledInputFilter) {
  wxInitAllImageHandlers();
  wxEvtHandler::AddFilter(disabledInput_.get());
}

WxBackend::~WxBackend() {
  *alive_ = false;
  timers_.clear();
  wxEvtHandler::RemoveFilter(disabledInput_.get());
}

bool WxBackend::IsUiThread() const { return wxIsMainThread(); }

void WxBackend::Post(std::function<void()> task) {
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(task));
  }
  std::shared_ptr<bool> alive = alive_;
  wxTheApp->CallAfter([this, alive] {
    if (*alive) RunPosted();
  });
}

void WxBackend::RunPosted() {
  if (!modal_.empty() && modal_.back()->IsEnded()) {
    ++deferred_;  // for the loop below this one
    return;
  }
  std::function<void()> task;
  {
    std::lock_guard lock(postedMutex_);
    if (posted_.empty()) return;
    task = std::move(posted_.front());
    posted_.pop_front();
  }
  task();
}

int WxBackend::RunModalLoop(const Dialog& dialog, const std::function<int()>& loop) {
  modal_.push_back(&dialog);
  int result = loop();
  modal_.pop_back();
  std::shared_ptr<bool> alive = alive_;
  for (; deferred_ > 0; --deferred_) {
    wxTheApp->CallAfter([this, alive] {
      if (*alive) RunPosted();
    });
  }
  return result;
}

std::unique_ptr<View> WxBackend::CreateView(Dialog& dialog) {
  WxView* owner = ViewOf(dialog.Parent());
  return std::make_unique<WxView>(*this, dialog, owner != nullptr ? owner->Window() : nullptr);
}

void WxBackend::SetBusyCursor(bool busy) {
  if (busy) {
    wxBeginBusyCursor();
  } else if (wxIsBusy()) {
    wxEndBusyCursor();
  }
}

void WxBackend::SetTimer(WindowHandle window, unsigned id, unsigned ms) {
  auto timer = std::make_unique<wxTimer>();
  timer->Bind(wxEVT_TIMER, [window, id](wxTimerEvent&) {
    if (Dialog* d = FindDialog(window)) d->HandleMessage(WM_TIMER, id, 0);
  });
  timer->Start(int(ms));
  timers_[{window, id}] = std::move(timer);
}

void WxBackend::KillTimer(WindowHandle window, unsigned id) { timers_.erase({window, id}); }

void WxBackend::DialogOpened(const Dialog& dialog) { Opened(dialog); }

void WxBackend::DialogClosed(const Dialog& dialog) {
  std::erase_if(timers_, [&](const auto& timer) { return timer.first.first == dialog.Handle(); });
  Closed(dialog);
}

std::optional<int> RunWxProgram(int argc, char** argv, std::function<int(WxBackend&)> application,
                                std::string* why) {
  bool ran = false;
  why->clear();
  wxLog::SetActiveTarget(new StartupLog(why));  // wx deletes it when it ends
  wxApp::SetInstance(new VxmpApp(std::move(application), &ran));
  int code = wxEntry(argc, argv);
  if (ran) return code;
  if (why->empty()) *why = "GTK cannot start";
  return std::nullopt;
}

namespace wx {

namespace {

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

std::optional<int> Run(int argc, char** argv, std::FILE* echo, const std::function<int(Driver&)>& program,
                       std::string& why) {
  bool scripted = echo != nullptr;
  // A script runs under an X server of its own; a person's desktop may be X11 or Wayland.
  if (scripted && !Named("DISPLAY")) {
    why = "the wx backend needs a display (DISPLAY is not set)";
    return std::nullopt;
  }
  if (!scripted && !Named("DISPLAY") && !Named("WAYLAND_DISPLAY")) {
    why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return std::nullopt;
  }
  std::string cause;
  std::optional<int> code = RunWxProgram(
      argc, argv,
      [&](WxBackend& backend) {
        if (scripted) backend.SetScripted(echo);
        return program(backend);
      },
      &cause);
  if (!code) why = scripted ? "the wx backend cannot open the display: " + cause : cause;
  return code;
}

}  // namespace

extern const BackendEntry kBackend{"wx", true, Run};

}  // namespace wx

}  // namespace ui
