// The person at the program, for tests and the script player: what a backend
// showed (the journal of dialogs and message boxes) and the actions a person
// takes on the top dialog. The headless backend carries the actions out on
// its dialogs' state; the wx backend through the real widgets.
#pragma once

#include "ui/types.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ui {

class Backend;
class Dialog;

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

class Driver {
 public:
  using Millis = std::chrono::milliseconds;
  virtual ~Driver() = default;

  // Runs fn on the UI thread and waits for it; false when the UI thread did
  // not get to it within timeout (fn still runs later, so it must own what it
  // touches). Any thread; on the UI thread fn runs at once.
  virtual bool Call(std::function<void()> fn, Millis timeout) = 0;

  // Actions on the top dialog (TopDialog), carried out on the UI thread in
  // order; from another thread they return at once.
  virtual void Press(ControlId id) = 0;              // a click on the control
  virtual void PressEnter() = 0;
  virtual void PressEscape() = 0;
  virtual void Menu(unsigned command) = 0;           // a system-menu command
  virtual void Choose(ControlId id, int index) = 0;  // a combo entry
  virtual void Type(ControlId id, std::string text) = 0;
  virtual void Check(ControlId id, bool on) = 0;     // clicks when the state differs

  // The next message box gets this button (if it offers it; else its
  // default). kHoldAnswer keeps it up, its loop running, until the answer
  // queued after it.
  virtual void QueueAnswer(int button) = 0;
  // The next save-file dialog returns this path, or is cancelled (nothing;
  // also what it gets when none is queued).
  virtual void QueueSaveFile(std::optional<std::string> path) = 0;

  // Everything shown so far.
  virtual std::vector<ShownEvent> Events() const = 0;
  // Whether a message box or the save-file dialog is up (the dialogs under
  // it take no input). UI thread.
  virtual bool BoxShowing() const = 0;
};

// Driver::Call for a backend: fn posted to its UI thread, the caller waiting.
bool CallOnUiThread(Backend& backend, std::function<void()> fn, std::chrono::milliseconds timeout);

// For the Driver's actions: action on the top dialog (if any), on backend's
// UI thread; at once when called there, else posted.
void OnTopDialog(Backend& backend, std::function<void(Dialog&)> action);

}  // namespace ui
