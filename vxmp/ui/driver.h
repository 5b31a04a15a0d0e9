// The person at the program, for tests and the script player: what a backend
// showed (the journal of dialogs and message boxes), the answers for its
// boxes, and the actions a person takes on the top dialog.
#pragma once

#include "ui/types.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ui {

class Backend;
class Dialog;
struct BoxRequest;
struct SaveFileRequest;

// Driver::QueueAnswer: the box waits for the next answer.
constexpr int kHoldAnswer = -1;

// One thing a backend showed.
struct ShownEvent {
  enum class Kind { Open, Close, Box, Front, SaveFile };
  Kind kind = Kind::Open;
  int templateId = 0;        // Open, Close, Front (a dialog was brought to the front)
  std::string caption;       // Open: the window caption; Box: the box caption; SaveFile: the title
  std::string text;          // Box; SaveFile: the initial file name
  unsigned flags = 0;        // Box
  int answer = 0;            // Box: the button it got
  std::thread::id thread;    // Box: the thread that showed it
};

// The line script mode prints for an event: "DIALOG open 144 Update
// Diagnostic Partition", "DIALOG close 144", "DIALOG front 101", "BOX
// [Caption] text" (line feeds in text shown as \n), "FILE [Title] name" (a
// save-file dialog and the file name it offered).
std::string FormatEvent(const ShownEvent& event);

// What was shown, in order; any thread.
class Journal {
 public:
  void Record(ShownEvent event);
  std::vector<ShownEvent> Events() const;
  // Echo every event line to file as it happens (nullptr = off).
  void SetEcho(std::FILE* file);

 private:
  mutable std::mutex mutex_;
  std::vector<ShownEvent> events_;
  std::FILE* echo_ = nullptr;
};

// The person at the program, for tests and the script player: every backend
// is one (class XBackend : public Backend, public Driver). It keeps what the
// backend showed and the answers queued for its boxes and save-file dialogs,
// and carries the person's actions to the top dialog through the backend's
// Deliver* (layer.h). While scripted, the backend journals every dialog and
// box through it and takes the answers from it.
class Driver {
 public:
  using Millis = std::chrono::milliseconds;
  // scripted: journal and answer from the start (else from SetScripted).
  Driver(Backend& backend, bool scripted) : backend_(backend), scripted_(scripted) {}
  virtual ~Driver() = default;
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Runs fn on the UI thread and waits for it; false when the UI thread did
  // not get to it within timeout (fn still runs later, so it must own what it
  // touches). Any thread; on the UI thread fn runs at once.
  bool Call(std::function<void()> fn, Millis timeout);

  // Actions on the top dialog (TopDialog), carried out on the UI thread in
  // order; from another thread they return at once.
  void Press(ControlId id);              // a click on the control
  void PressEnter();
  void PressEscape();
  void Menu(unsigned command);           // a system-menu command
  void Choose(ControlId id, int index);  // a combo entry
  void Type(ControlId id, std::string text);
  void Check(ControlId id, bool on);     // clicks when the state differs

  // The next message box gets this button (if it offers it; else its
  // default). kHoldAnswer keeps it up, its loop running, until the answer
  // queued after it.
  void QueueAnswer(int button);
  // The next save-file dialog returns this path, or is cancelled (nothing;
  // also what it gets when none is queued).
  void QueueSaveFile(std::optional<std::string> path);

  // Everything shown so far.
  std::vector<ShownEvent> Events() const { return journal_.Events(); }
  // Whether a message box or the save-file dialog is up (the dialogs under
  // it take no input). UI thread.
  bool BoxShowing() const { return boxesUp_ > 0; }

  // From now on journal (echoing each line to echo, nullptr = none) and
  // answer. UI thread, before the first dialog.
  void SetScripted(std::FILE* echo);
  bool Scripted() const { return scripted_; }

 protected:
  // ---- for the backend ----

  // A dialog opened, closed, came to the front: journaled while scripted.
  void Opened(const Dialog& dialog);
  void Closed(const Dialog& dialog);
  void CameToFront(const Dialog& dialog);

  // While a box or save-file dialog is up (see BoxShowing).
  class Up {
   public:
    explicit Up(Driver& driver) : driver_(driver) { ++driver_.boxesUp_; }
    ~Up() { --driver_.boxesUp_; }
    Up(const Up&) = delete;
    Up& operator=(const Up&) = delete;

   private:
    Driver& driver_;
  };

  // A scripted box: its answer now (journaled with it), or, for a held box,
  // nothing (journaled as up); HeldAnswer then gives it once queued.
  std::optional<int> AnswerBox(const BoxRequest& request);
  std::optional<int> HeldAnswer(unsigned flags);
  // A scripted save-file dialog: journaled, and the queued answer taken.
  std::optional<std::string> AnswerSaveFile(const SaveFileRequest& request);

 private:
  std::optional<int> TakeAnswer();
  static int Resolve(unsigned flags, std::optional<int> queued);
  void Record(ShownEvent::Kind kind, const Dialog& dialog);

  Backend& backend_;
  bool scripted_;
  Journal journal_;
  int boxesUp_ = 0;  // UI thread
  std::mutex answersMutex_;
  std::deque<int> answers_;
  std::deque<std::optional<std::string>> saveAnswers_;
};

// For a backend's own actions: action on the top dialog (if any), on
// backend's UI thread; at once when called there, else posted.
void OnTopDialog(Backend& backend, std::function<void(Dialog&)> action);

}  // namespace ui
