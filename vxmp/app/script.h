// Script mode: vxmp driven by a script file, for automation and for
// black-box tests, on the headless backend or, with VXMP_BACKEND=wx and a
// display, on the real wx windows (the same lines come out of both). One
// action a line, each waiting (up to a time-out) for what it needs:
//
//   press ID               click a control of the top dialog
//   key Enter|Escape
//   menu ID                a system-menu command (0x10 or 16)
//   choose ID INDEX        pick a combo entry
//   type ID TEXT           set an edit's text
//   check ID on|off
//   answer Yes|No|OK|Cancel   the next message box gets this button
//   answer Hold            the next message box stays up (its loop running)
//                          until the answer that follows this one
//   save-file PATH|Cancel  the next save-file dialog returns PATH (a full
//                          path, as the dialog gives it) or is cancelled;
//                          without one queued it is cancelled
//   drive NAME insert MEDIUM [DISC]   at the simulated CD writer NAME of
//                          the substitute root ($VXMP_SYSROOT/dev/NAME): a
//                          new disc, MEDIUM and DISC as its description
//                          names them (cd-r blank; DISC defaults to blank)
//   drive NAME eject       the simulated writer's tray left empty; both
//                          refused while the tray is locked
//   expect-dialog TEMPLATE    a dialog of that template opened (or is on top)
//   expect-box CAPTION | TEXT a box with that caption (and text) was shown
//   expect-text ID TEXT    a control of the top dialog shows TEXT (a combo
//                          box: its selected entry; none selected: no TEXT)
//   wait-exit              the program ends
//   # comment
//
// Texts in expectations write a line feed as \n, as the output shows it. The
// program prints "DIALOG open ID Caption", "DIALOG close ID" and
// "BOX [Caption] text" lines to standard output, and "FILE [Title] name" for
// each save-file dialog with the file name it offered. A failed expectation prints
// "SCRIPT line N: ..." and ends the program with exit code 2; so does a script
// that ends while the program is still running after the time-out.
#pragma once

#include "ui/dialog.h"
#include "ui/driver.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace app {

// Runs application on the backend $VXMP_BACKEND names ("headless", the
// default, installed on this thread; or "wx", which needs a display and
// takes argc and argv) while a player thread carries out the script. Returns
// application's exit code, or 2 when the script cannot be read or the
// backend cannot run. $VXMP_SCRIPT_TIMEOUT (seconds, default 30) sets the
// time-out of each wait.
int RunScriptMode(const std::string& scriptPath, int argc, char** argv, const std::function<int()>& application);

// Plays a script against a backend whose UI thread runs elsewhere.
class ScriptPlayer {
 public:
  ScriptPlayer(ui::Driver& backend, std::FILE* out, std::chrono::milliseconds timeout)
      : backend_(backend), out_(out), timeout_(timeout) {}

  // Carries out the script's lines; returns 0 when all held (and the program
  // ended by the time-out after the last), 2 at the first that did not, after
  // printing why.
  int Run(const std::string& script);
  // Tells the player that the program's main dialog has returned.
  void ProgramEnded() { ended_ = true; }

 private:
  enum class Wait { Held, TimedOut, Ended };
  bool Line(const std::string& line, std::string& why);
  // Waits until condition (run on the UI thread) holds.
  Wait Poll(const std::function<bool()>& condition);
  // After posting an action: waits until the UI thread has carried it out or
  // entered the loop of a dialog it opened.
  bool Sync();
  bool WaitControl(int id, std::string& why, const std::function<bool(const ui::ControlState&)>& extra = {});
  // A person can reach dialog: it is enabled and no message box is up over
  // it. UI thread.
  bool TakesInput(ui::Dialog& dialog) const;

  ui::Driver& backend_;
  std::FILE* out_;
  std::chrono::milliseconds timeout_;
  std::atomic<bool> ended_{false};
  size_t dialogCursor_ = 0;   // events before this were matched by expect-dialog
  size_t boxCursor_ = 0;      // events before this were matched by expect-box
};

}  // namespace app
