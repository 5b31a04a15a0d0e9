/*
 * Plays a text script against the running program. RunScriptMode reads the script, picks a backend
 * and calls Play, which runs the application on the calling thread and a ScriptPlayer on a second
 * one. Run hands the script's lines to Line, which waits through Poll until the UI is ready, then
 * sends the input or compares what was shown. Two cursors into the backend's event journal
 * remember what expect-dialog and expect-box have already matched. A failed script ends the
 * process with code 2.
 */
#include "app/script.h"

#include "platform/block_devices.h"
#include "platform/files.h"
#include "platform/simulated_drive.h"
#include "platform/system.h"
#include "ui/dialog.h"
#include "ui/headless.h"
#include "ui/layer.h"
#ifdef VXMP_HAVE_WX
#include "ui/wx/wx_backend.h"
#endif

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <strings.h>
#include <thread>

namespace app {

namespace {

using Millis = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A script line cannot hold a line break, so one in a shown text is written as backslash and n
// before comparing.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// The first word of text and the rest after it (trimmed).
std::pair<std::string, std::string> Split(const std::string& text) {
  size_t blank = text.find_first_of(" \t");
  if (blank == std::string::npos) return {text, ""};
  return {text.substr(0, blank), Trim(text.substr(blank + 1))};
}

// Base 0 takes decimal, 0x hex and leading-zero octal: "0x10" is 16, "010" is 8. The whole text
// must be used up, so "12a" is refused; number may be changed even then.
bool ParseNumber(const std::string& text, long& number) {
  if (text.empty()) return false;
  char* end = nullptr;
  number = std::strtol(text.c_str(), &end, 0);
  return *end == '\0';
}

std::optional<int> ParseButton(const std::string& word) {
  static const std::pair<const char*, int> kButtons[] = {
      {"Yes", ui::IDYES}, {"No", ui::IDNO}, {"OK", ui::IDOK}, {"Cancel", ui::IDCANCEL}, {"Hold", ui::kHoldAnswer}};
  for (auto& [name, id] : kButtons) {
    if (strcasecmp(word.c_str(), name) == 0) return id;
  }
  return std::nullopt;
}

// "insert MEDIUM [DISC]" or "eject" at the simulated CD writer name.
bool ChangeDrive(const std::string& name, const std::string& change, std::string& why) {
  auto [action, words] = Split(change);
  auto [medium, disc] = Split(words);
  if (action == "eject" && words.empty()) {
    // Ejecting is done as inserting the medium "none".
    medium = "none";
  } else if (action != "insert" || medium.empty() || disc.find_first_of(" \t") != std::string::npos) {
    return why = "drive takes a name, then insert MEDIUM [DISC] or eject", false;
  }
  std::optional<platform::BlockDevice> drive = platform::ReadBlockDevice(name);
  // Refuses real devices: the medium is changed on a simulated CD drive alone.
  if (!drive || drive->kind != platform::DeviceKind::kCdDrive || !drive->simulated) {
    return why = name + " is no simulated CD writer of the substitute root", false;
  }
  if (platform::ChangeSimulatedMedium(drive->path, medium, disc.empty() ? "blank" : disc)) return true;
  unsigned code = platform::GetLastSystemError();
  why = code == platform::kErrorBusy ? "the tray of " + name + " is locked"
                      : "the drive did not take it (error " + std::to_string(code) + ")";
  return false;
}

std::string OpenTemplates() {
  std::string list;
  for (ui::Dialog* d : ui::OpenDialogs()) list += (list.empty() ? "" : ", ") + std::to_string(d->TemplateId());
  return list.empty() ? "none" : list;
}

}  // namespace

// Tries condition through backend_.Call, with 5 ms pauses, until it holds, the program ends or
// timeout_ has passed. ended_ is looked at first, so Ended can come back although the condition
// would hold by now; callers that care test it again. A call is given at most 200 ms, so that a
// busy UI does not keep the loop from noticing the end. held is shared because a condition run
// after Call gave up would still need a live place to write.
ScriptPlayer::Wait ScriptPlayer::Poll(const std::function<bool()>& condition) {
  Clock::time_point deadline = Clock::now() + timeout_;
  while (Clock::now() < deadline) {
    if (ended_) return Wait::Ended;
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    backend_.Call([condition, held] { *held = condition(); }, std::min(left, Millis(200)));
    if (*held) return Wait::Held;
    std::this_thread::sleep_for(Millis(5));
  }
  return Wait::TimedOut;
}

bool ScriptPlayer::TakesInput(ui::Dialog& dialog) const {
  return dialog.IsWindowEnabled() && !backend_.BoxShowing();
}

// One successful round trip after an input, so the next line starts once the UI answers again. The
// end of the program counts as success, since a press may be what closes it.
bool ScriptPlayer::Sync() { return Poll([] { return true; }) == Wait::Held || ended_; }

// Waits for the control on the topmost dialog to be visible, enabled and accepted by extra, so
// scripts need no pauses of their own.
bool ScriptPlayer::WaitControl(int id, std::string& why, const std::function<bool(const ui::ControlState&)>& extra) {
  auto ready = [this, id, extra] {
    ui::Dialog* top = ui::TopDialog();
    if (top == nullptr || !TakesInput(*top)) return false;
    const ui::ControlState* s = top->Item(id).State();
    return s != nullptr && s->enabled && s->visible && (!extra || extra(*s));
  };
  Wait w = Poll(ready);
  if (w == Wait::Held) return true;
  std::string open;
  backend_.Call([&open] { open = OpenTemplates(); }, Millis(500));
  why = w == Wait::Ended ? "the program has ended"
                         : "control " + std::to_string(id) + " is not there and enabled (dialogs open: " + open + ")";
  return false;
}

// Carries out one trimmed script line. "choose 1001 2" splits into verb "choose", first "1001" and
// tail "2". first is parsed up front, but id may be used only where numbered was checked.
bool ScriptPlayer::Line(const std::string& line, std::string& why) {
  auto [verb, rest] = Split(line);
  auto [first, tail] = Split(rest);
  long number = 0;
  bool numbered = ParseNumber(first, number);
  int id = static_cast<int>(number);

  if (verb == "press") {
    if (!numbered) return why = "press needs a control id", false;
    if (!WaitControl(id, why)) return false;
    backend_.Press(id);
    return Sync();
  }
  if (verb == "key") {
    bool enter = strcasecmp(first.c_str(), "Enter") == 0;
    if (!enter && strcasecmp(first.c_str(), "Escape") != 0) return why = "key takes Enter or Escape", false;
    if (Poll([this] { return ui::TopDialog() != nullptr && TakesInput(*ui::TopDialog()); }) != Wait::Held) {
      return why = "no dialog to press the key in", false;
    }
    enter ? backend_.PressEnter() : backend_.PressEscape();
    return Sync();
  }
  if (verb == "menu") {
    if (!numbered) return why = "menu needs a command number", false;
    if (Poll([this] { return ui::TopDialog() != nullptr && TakesInput(*ui::TopDialog()); }) != Wait::Held) {
      return why = "no dialog for the menu command", false;
    }
    backend_.Menu(static_cast<unsigned>(number));
    return Sync();
  }
  if (verb == "choose") {
    long index = 0;
    if (!numbered || !ParseNumber(tail, index)) return why = "choose needs a control id and an index", false;
    // The list may still be filling: index 2 waits until it has at least 3 items.
    if (!WaitControl(id, why, [index](const ui::ControlState& s) { return index < long(s.items.size()); })) {
      return false;
    }
    backend_.Choose(id, static_cast<int>(index));
    return Sync();
  }
  if (verb == "type") {
    if (!numbered) return why = "type needs a control id", false;
    if (!WaitControl(id, why)) return false;
    backend_.Type(id, tail);
    return Sync();
  }
  if (verb == "check") {
    bool on = strcasecmp(tail.c_str(), "on") == 0;
    if (!numbered || (!on && strcasecmp(tail.c_str(), "off") != 0)) return why = "check needs an id and on|off", false;
    if (!WaitControl(id, why)) return false;
    backend_.Check(id, on);
    return Sync();
  }
  if (verb == "answer") {
    std::optional<int> button = ParseButton(first);
    if (!button) return why = "answer takes Yes, No, OK, Cancel or Hold", false;
    // Returns without waiting for a box, so the line can stand before the action that brings the
    // box up.
    backend_.QueueAnswer(*button);
    return true;
  }
  if (verb == "save-file") {
    if (rest.empty()) return why = "save-file needs a path or Cancel", false;
    // rest, not first, is passed on, so a path with blanks stays whole.
    backend_.QueueSaveFile(strcasecmp(rest.c_str(), "Cancel") == 0 ? std::nullopt : std::optional(rest));
    return true;
  }
  if (verb == "drive") return ChangeDrive(first, tail, why);
  if (verb == "expect-dialog") {
    if (!numbered) return why = "expect-dialog needs a template id", false;
    // The search starts behind the last matched event, so one opening in the journal is not
    // matched twice. A match at index 4 sets *found to 5, the next start; 0 means no match in the
    // journal.
    size_t cursor = dialogCursor_;
    auto found = std::make_shared<size_t>(0);
    auto opened = [this, id, cursor, found] {
      std::vector<ui::ShownEvent> events = backend_.Events();
      for (size_t k = cursor; k < events.size(); ++k) {
        if (events[k].kind == ui::ShownEvent::Kind::Open && events[k].templateId == id) {
          *found = k + 1;
          return true;
        }
      }
      return false;
    };
    // A dialog already on top counts too, even when its Open event lies before the cursor, as
    // after a dialog above it was closed. The cursor then stays where it is.
    auto seen = [opened, id] {
      if (opened()) return true;
      ui::Dialog* top = ui::TopDialog();
      return top != nullptr && top->TemplateId() == id;
    };
    Wait w = Poll(seen);
    // What was shown before the program ended still counts: the journal outlives the windows.
    if (w == Wait::Ended && opened()) w = Wait::Held;
    if (w != Wait::Held) {
      return why = w == Wait::Ended ? "the program has ended" : "dialog " + std::to_string(id) + " did not open", false;
    }
    if (*found != 0) dialogCursor_ = *found;
    return true;
  }
  if (verb == "expect-box") {
    size_t bar = rest.find('|');
    // Without a bar, substr(0, npos) takes all of rest as the caption and any text is accepted.
    std::string caption = Trim(rest.substr(0, bar));
    std::optional<std::string> text;
    if (bar != std::string::npos) text = Trim(rest.substr(bar + 1));
    // Boxes have their own cursor, so expecting a dialog does not skip boxes. A match jumps over
    // earlier boxes that did not fit.
    size_t cursor = boxCursor_;
    auto found = std::make_shared<size_t>(0);
    auto shownBox = [this, caption, text, cursor, found] {
      std::vector<ui::ShownEvent> events = backend_.Events();
      for (size_t k = cursor; k < events.size(); ++k) {
        const ui::ShownEvent& e = events[k];
        if (e.kind == ui::ShownEvent::Kind::Box && e.caption == caption && (!text || Escape(e.text) == *text)) {
          *found = k + 1;
          return true;
        }
      }
      return false;
    };
    Wait w = Poll(shownBox);
    // Poll reports Ended without trying the condition, so a box shown just before the end is
    // looked up here.
    if (w == Wait::Ended && shownBox()) w = Wait::Held;
    if (w == Wait::Held) {
      boxCursor_ = *found;
      return true;
    }
    if (w == Wait::Ended) return why = "the program has ended", false;
    std::string shown;
    std::vector<ui::ShownEvent> events = backend_.Events();
    for (size_t k = cursor; k < events.size(); ++k) {
      if (events[k].kind == ui::ShownEvent::Kind::Box) shown += " " + ui::FormatEvent(events[k]) + ";";
    }
    return why = "no such box (shown since the last match:" + (shown.empty() ? std::string(" none") : shown) + ")",
           false;
  }
  if (verb == "expect-text") {
    if (!numbered) return why = "expect-text needs a control id", false;
    // Polled, because the text may change while work goes on. With nothing after the id the
    // control's text must be empty; tail is trimmed, so outer blanks cannot be expected.
    auto shows = [id, tail] {
      ui::Dialog* top = ui::TopDialog();
      return top != nullptr && Escape(top->Item(id).Text()) == tail;
    };
    Wait w = Poll(shows);
    if (w == Wait::Held) return true;
    std::string actual;
    backend_.Call([&actual, id] {
      if (ui::Dialog* top = ui::TopDialog()) actual = Escape(top->Item(id).Text());
    }, Millis(500));
    return why = w == Wait::Ended ? "the program has ended" : "control shows \"" + actual + "\"", false;
  }
  if (verb == "wait-exit") {
    Clock::time_point deadline = Clock::now() + timeout_;
    while (!ended_ && Clock::now() < deadline) std::this_thread::sleep_for(Millis(5));
    return ended_ || (why = "the program did not end", false);
  }
  why = "unknown action";
  return false;
}

// Returns 0 when the lines passed and the program then ended, else 2 after reporting the first
// failure. number counts blank and comment lines too, so it fits the script as an editor shows it.
int ScriptPlayer::Run(const std::string& script) {
  std::istringstream lines(script);
  std::string raw;
  int number = 0;
  while (std::getline(lines, raw)) {
    ++number;
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    std::string why;
    if (!Line(line, why)) {
      std::fprintf(out_, "SCRIPT line %d: %s: %s\n", number, line.c_str(), why.c_str());
      std::fflush(out_);
      return 2;
    }
  }
  // A fresh timeout_ starts here: the program has to end within it after the last line, or the run
  // fails.
  Clock::time_point deadline = Clock::now() + timeout_;
  while (!ended_ && Clock::now() < deadline) std::this_thread::sleep_for(Millis(5));
  if (!ended_) {
    std::fprintf(out_, "SCRIPT end: the script is over but the program still runs\n");
    std::fflush(out_);
    return 2;
  }
  return 0;
}

namespace {

// The script played while application runs on the UI thread.
int Play(ui::Driver& driver, const std::string& script, std::chrono::seconds timeout,
         const std::function<int()>& application) {
  ScriptPlayer player(driver, stdout, timeout);
  std::thread playerThread([&player, &script] {
    // application() may sit in an open dialog and not return, so a failed script ends the whole
    // process from this thread.
    if (player.Run(script) != 0) platform::TerminateProgram(2);
  });
  int code = application();
  // Must come before join: the player's waits watch for the program's end and would otherwise run
  // until their timeouts.
  player.ProgramEnded();
  playerThread.join();
  return code;
}

int NoBackend(const std::string& why) {
  std::fprintf(stdout, "SCRIPT %s\n", why.c_str());
  return 2;
}

}  // namespace

// Returns the application's own code when the script passed; 2 stands for an unreadable script or
// an unusable backend. The script is read whole before the program starts.
int RunScriptMode(const std::string& scriptPath, int argc, char** argv, const std::function<int()>& application) {
  std::string script;
  {
    platform::TextFile file;
    if (!file.OpenRead(scriptPath)) {
      std::fprintf(stdout, "SCRIPT cannot read %s\n", scriptPath.c_str());
      return 2;
    }
    std::array<char, 4096> buffer;
    while (auto n = file.ReadLine(buffer)) script.append(buffer.data(), *n);
  }
  long seconds = 30;
  if (const char* t = std::getenv("VXMP_SCRIPT_TIMEOUT")) {
    long value = 0;
    // Text that is no number, zero or negative keeps the 30 seconds.
    if (ParseNumber(t, value) && value > 0) seconds = value;
  }
  std::chrono::seconds timeout(seconds);

  std::string backendName = std::getenv("VXMP_BACKEND") != nullptr ? std::getenv("VXMP_BACKEND") : "";
  if (backendName == "wx") {
#ifdef VXMP_HAVE_WX
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return NoBackend("the wx backend needs a display (DISPLAY is not set)");
    std::string why;
    std::optional<int> code = ui::RunWxProgram(
        argc, argv,
        [&] {
          auto* backend = dynamic_cast<ui::WxBackend*>(ui::CurrentBackend());
          backend->SetScripted(stdout);
          return Play(*backend, script, timeout, application);
        },
        &why);
    return code ? *code : NoBackend("the wx backend cannot open the display: " + why);
#else
    (void)argc;
    (void)argv;
    return NoBackend("this vxmp was built without wxWidgets: there is no wx backend");
#endif
  }
  if (!backendName.empty() && backendName != "headless") {
    return NoBackend("VXMP_BACKEND names no backend (headless or wx)");
  }
  ui::HeadlessBackend backend;
  backend.SetEcho(stdout);
  ui::SetBackend(&backend);
  int code = Play(backend, script, timeout, application);
  // backend is a local: it is unregistered before it goes out of scope, and Play has already
  // joined the player that used it.
  ui::SetBackend(nullptr);
  return code;
}

}  // namespace app
