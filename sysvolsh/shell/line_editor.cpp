#include "shell/line_editor.h"

#include "base/console.h"
#include "base/events.h"
#include "base/text.h"
#include "fat/partition.h"
#include "shell/shell_state.h"
#include "shell/tokenizer.h"

namespace {

constexpr size_t kMaxLine = 254;

void AddToHistory(ShellState& state, const std::string& line) {
  if (state.newest == kHistorySlots - 1) {
    for (int i = 1; i < kHistorySlots; ++i) state.history[i - 1] = state.history[i];
  } else {
    ++state.newest;
  }
  state.history[state.newest] = line;
}

struct Editor {
  explicit Editor(Console& c) : console(c) {}
  Console& console;
  std::string line;
  size_t cursor = 0;

  void Print(const std::string& s) { console.PrintText(s); }
  void Backs(size_t n) { Print(std::string(n, '\b')); }

  void Home() {
    Backs(cursor);
    cursor = 0;
  }
  void End() {
    Print(line.substr(cursor));
    cursor = line.size();
  }
  void Left() {
    if (cursor == 0) return;
    Print("\b");
    --cursor;
  }
  void Right() {
    if (cursor >= line.size()) return;
    Print(line.substr(cursor, 1));
    ++cursor;
  }
  void Backspace() {
    if (cursor == 0) return;
    if (cursor == line.size()) {
      line.pop_back();
      Print("\b \b");
    } else {
      line.erase(cursor - 1, 1);
      std::string rest = line.substr(cursor - 1);
      Print("\b" + rest + " ");
      Backs(rest.size() + 1);
    }
    --cursor;
  }
  void Delete() {
    if (cursor >= line.size()) return;
    Right();
    Backspace();
  }
  void Erase() {
    Print(line.substr(cursor));
    std::string wipe;
    for (size_t i = 0; i < line.size(); ++i) wipe += "\b \b";
    Print(wipe);
  }
  void Load(const std::string& text) {
    Erase();
    line = text;
    Print(line);
    cursor = line.size();
  }
  void Type(char c) {
    if (c == ' ' && cursor == 0) return;
    if (line.size() >= kMaxLine) {
      console.Beep();
      return;
    }
    if (cursor == line.size()) {
      line += c;
      Print(std::string(1, c));
    } else {
      line.insert(cursor, 1, c);
      Print(line.substr(cursor));
      Backs(line.size() - 1 - cursor);
    }
    ++cursor;
  }
};

}  // namespace

std::string BuildPrompt(const ShellState& state) {
  // Before the mount: no slot, no type, the root.
  const int slot = state.partition ? state.partition->volume.mounted_slot : -1;
  const int type = state.partition ? state.partition->volume.mounted_type : 0;
  const char* kind = type == 0xDE ? "UP" : type == 0xDF ? "KSP" : "FAT16";
  return StrFormat("%s[%s,%d,%02X]:", "SYS:", kind, slot, type) +
         (state.partition ? state.partition->current.path : std::string("\\"));
}

int ReadCommandLine(ShellState& state) {
  Console& console = state.console;
  int browse = state.newest + 1;
  for (;;) {
    Editor ed(console);
    console.PrintToConsole("%s> ", BuildPrompt(state).c_str());
    bool finished = false, cancelled = false, ended = false;
    while (!finished && !cancelled && AbortCode() == 0) {
      int key = console.ReadKey();
      if (key == KEY_ESC && (AbortCode() != 0 || console.InputEnded())) {
        ended = AbortCode() == 0;
        break;
      }
      switch (key) {
        case KEY_HOME: ed.Home(); break;
        case KEY_END: ed.End(); break;
        case KEY_LEFT: ed.Left(); break;
        case KEY_RIGHT: ed.Right(); break;
        case KEY_BACKSPACE: ed.Backspace(); break;
        case KEY_DELETE: ed.Delete(); break;
        case KEY_UP:
          if (browse > 0) {
            --browse;
            ed.Load(state.history[browse]);
          }
          break;
        case KEY_DOWN:
          if (browse <= state.newest) {
            ++browse;
            ed.Load(browse <= state.newest ? state.history[browse] : "");
          }
          break;
        case KEY_ESC: {
          // 50 blanks cover a short line; a longer one needs as many as it has characters.
          size_t wipe = ed.line.size() > 50 ? ed.line.size() : 50;
          console.PrintToConsole("\r%s> %s%s", BuildPrompt(state).c_str(), std::string(wipe, ' ').c_str(),
                                 std::string(wipe, '\b').c_str());
          ed.line.clear();
          ed.cursor = 0;
          break;
        }
        case KEY_CTRL_C: cancelled = true; break;
        case KEY_ENTER:
          finished = true;
          if (!ed.line.empty()) {
            AddToHistory(state, ed.line);
            // A stored comment line is the newest entry; Up must reach it first.
            browse = state.newest + 1;
          }
          break;
        default:
          if (key >= 32 && key <= 126) {
            ed.Type(static_cast<char>(key));
          } else {
            console.Beep();
          }
      }
    }
    if (AbortCode() != 0) return 1;
    if (ended) return 0;
    if (finished && !ed.line.empty()) {
      if (TokenizeCommandLine(state, &ed.line, 256) > 0) return 1;
    }
    console.PrintText("\n");
  }
}
