/*
 * Carries the shell's console traffic: text goes out through PrintText to stdout and, in log mode,
 * to the log, while keys come in from a console keyboard or, without one, as a byte stream. Text
 * may be held back in a buffer, so whatever must appear after it (a colour change, a beep, a wait
 * for a key) writes the buffer first. KeyWaiting peeks by reading and storing what it got, and the
 * next read takes that before asking the platform. The pager builds on both sides, counting lines
 * and stopping for a key.
 */
#include "base/console.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/events.h"
#include "base/text.h"
#include "platform/platform.h"

void Console::WriteHeldText() {
  if (held_text_.empty()) return;
  platform::WriteStdout(held_text_);
  held_text_.clear();
}

// Every console write goes through here.
void Console::Emit(const std::string& text) {
  if (held_depth_ == 0) {
    platform::WriteStdout(text);
    return;
  }
  held_text_ += text;
  // Keeps the held text from growing without bound during long output.
  if (held_text_.size() >= 16384) WriteHeldText();
}

// The log file is prepared at the first text, not when the path is set, so a path that is never
// written to leaves an existing file alone.
void Console::AppendToLog(const std::string& text) {
  if (log_path_.empty() || log_discarded_) return;
  if (!log_started_) {
    // Only a regular file is started afresh; a device is merely appended to.
    if (platform::IsRegularFile(log_path_)) platform::RemoveFile(log_path_);
    if (!platform::PathExists(log_path_)) platform::CreateEmptyFile(log_path_);
    log_started_ = true;
  }
  platform::AppendToFile(log_path_, text);
}

void Console::ApplyAttributes() {
  if (!colors_enabled_ || silenced_) return;
  WriteHeldText();  // the colour is for what follows
  platform::SetTextAttributes(attributes_);
}

int Console::NextRawByte(int timeout_ms) {
  // -1 marks the slot as empty. Emptying it here makes a byte that KeyWaiting stored count once.
  if (pushed_byte_ >= 0) {
    int b = pushed_byte_;
    pushed_byte_ = -1;
    return b;
  }
  return platform::ReadInputByte(timeout_ms);
}

int Console::NextConsoleKey(int timeout_ms) {
  if (pushed_key_ >= 0) {
    int k = pushed_key_;
    pushed_key_ = -1;
    return k;
  }
  return platform::ReadConsoleKey(timeout_ms);
}

// Maps one input byte (and what follows an ESC) to a key code; -1 when the byte is swallowed.
int Console::MapByte(int b) {
  // CR already gave KEY_ENTER, so the LF right after it is dropped: CR LF is one Enter, LF LF is
  // two.
  if (b == '\n' && last_was_cr_) {
    last_was_cr_ = false;
    return -1;
  }
  last_was_cr_ = b == '\r';
  if (b == '\r' || b == '\n') return KEY_ENTER;
  if (b == 127 || b == 8) return KEY_BACKSPACE;
  if (b == 27) return DecodeEscapeSequence([this](int timeout_ms) { return NextRawByte(timeout_ms); });
  if (b == 0) return -1;
  return b;
}

void Console::PrintText(const std::string& text) {
  if (silenced_) return;
  // Printing must not disturb the caller's last error, which it may still want to examine after a
  // message.
  int saved = platform::LastError();
  Emit(text);
  if (log_mode_) AppendToLog(text);
  platform::SetLastError(saved);
}

void Console::PrintToConsole(const char* format, ...) {
  int saved = platform::LastError();
  va_list args;
  va_start(args, format);
  std::string text = VStrFormat(format, args);
  va_end(args);
  PrintText(text);
  platform::SetLastError(saved);
}

void Console::WriteLogLine(const char* tag, const char* format, ...) {
  if (silenced_) return;
  int saved = platform::LastError();
  va_list args;
  va_start(args, format);
  std::string text = VStrFormat(format, args);
  va_end(args);
  if (tag && *tag) text = StrFormat("[%s] %s", tag, text.c_str());
  AppendToLog(text + "\n");
  platform::SetLastError(saved);
}

void Console::SetLogPath(const std::string& path) {
  log_path_ = path;
  log_started_ = false;
  // Any spelling of NUL, such as "nul", makes AppendToLog drop the text without touching a file.
  log_discarded_ = strcasecmp(path.c_str(), "NUL") == 0;
}

bool Console::VerboseMode() {
  // Looked up once, in the current directory, and remembered: creating or removing the file later
  // changes nothing. An earlier SetVerboseMode call skips the lookup.
  if (verbose_ == Tri::kUnknown) verbose_ = platform::PathExists("sysvolsh.dbg") ? Tri::kOn : Tri::kOff;
  return verbose_ == Tri::kOn;
}

void Console::SetVerboseMode(bool on) { verbose_ = on ? Tri::kOn : Tri::kOff; }

// Reads what follows an ESC through next, where a negative result means that nothing came in time.
// ESC [ 3 ~ collects params "3" and gives KEY_DELETE; ESC [ 1 ; 5 C matches no case and gives
// 0x1B43.
int DecodeEscapeSequence(const std::function<int(int timeout_ms)>& next) {
  int b = next(50);
  // With nothing behind it within 50 ms, the ESC was the key itself.
  if (b < 0) return KEY_ESC;
  // ESC and then "x" gives 0x1B78.
  if (b != '[' && b != 'O') return 0x1B00 | b;
  std::string params;
  int final_byte = -1;
  // The limit ends a sequence that never brings a final byte (0x40 to 0x7E).
  while (params.size() < 16) {
    int c = next(50);
    if (c < 0) break;
    if (c >= 0x40 && c <= 0x7E) {
      final_byte = c;
      break;
    }
    params += static_cast<char>(c);
  }
  if (final_byte < 0) return 0x1B00 | b;
  if (params.empty()) {
    switch (final_byte) {
      case 'A': return b == '[' ? KEY_UP : 0x1B00 | final_byte;
      case 'B': return b == '[' ? KEY_DOWN : 0x1B00 | final_byte;
      case 'C': return b == '[' ? KEY_RIGHT : 0x1B00 | final_byte;
      case 'D': return b == '[' ? KEY_LEFT : 0x1B00 | final_byte;
      case 'H': return KEY_HOME;
      case 'F': return KEY_END;
    }
  }
  if (b == '[' && final_byte == '~') {
    if (params == "1") return KEY_HOME;
    if (params == "4") return KEY_END;
    if (params == "3") return KEY_DELETE;
  }
  return 0x1B00 | final_byte;
}

// Only codes from ReadConsoleKey pass through here. Results of DecodeEscapeSequence are final,
// though they use the same 0x1B00 range.
int MapExtendedKey(int code) {
  switch (code) {
    case 0x1B47: return KEY_HOME;
    case 0x1B48: return KEY_UP;
    case 0x1B4B: return KEY_LEFT;
    case 0x1B4D: return KEY_RIGHT;
    case 0x1B4F: return KEY_END;
    case 0x1B50: return KEY_DOWN;
    case 0x1B53: return KEY_DELETE;
  }
  return code;
}

// The next key within 50 ms, or -1: none came, or what came makes no key (a complete code
// of 0, the LF of a CR LF).
int Console::NextKey() {
  int key = NextConsoleKey(50);
  if (key != platform::kNoKeyboard) return key > 0 ? MapExtendedKey(key) : -1;
  int b = NextRawByte(50);
  if (b == platform::kEndOfInput) {
    // The end of input counts as ESC, so that ReadKey returns instead of waiting for a key that
    // cannot come.
    input_ended_ = true;
    return KEY_ESC;
  }
  return b == platform::kNoByte ? -1 : MapByte(b);
}

int Console::ReadKey() {
  WriteHeldText();  // what asks for the key is shown first
  for (;;) {
    // NextKey gives up after a short wait, so an abort or an interrupt key is noticed even while
    // no key is pressed.
    if (AbortCode() != 0) return KEY_ESC;
    if (TakeInterruptKey()) return KEY_CTRL_C;
    int key = NextKey();
    if (key > 0) return key;
  }
}

// Tells without waiting whether ReadKey has something to take. Input that is no terminal reports
// false and stays unread, so a script's bytes are not used up by paging.
bool Console::KeyWaiting() {
  if (!input_is_terminal_) return false;
  // The stored key and byte are tested before reading, or a second call would overwrite them.
  if (InterruptKeyPending() || pushed_byte_ >= 0 || pushed_key_ >= 0) return true;
  int key = platform::ReadConsoleKey(0);
  if (key >= 0) pushed_key_ = key;
  if (key != platform::kNoKeyboard) return key >= 0;
  int b = platform::ReadInputByte(0);
  if (b < 0) return false;
  pushed_byte_ = b;
  return true;
}

void Console::FlushKeys() {
  while (KeyWaiting()) ReadKey();
}

void Console::Beep() {
  if (silenced_) return;
  WriteHeldText();
  platform::Beep();
}

void Console::SetupConsole() {
  bool no_color = false;
  platform::GetEnv("NO_COLOR", &no_color);
  input_is_terminal_ = platform::StdinIsTerminal();
  int found = platform::PrepareConsole();
  colors_enabled_ = found != platform::kNoAttributes && !no_color;
  // attributes_ gets a usable value even when the platform has none, as the colour setters change
  // single bits of it.
  attributes_ = saved_attributes_ = found != platform::kNoAttributes ? found : kDefaultAttributes;
}

void Console::RestoreConsole() {
  if (attributes_ != saved_attributes_) {
    attributes_ = saved_attributes_;
    ApplyAttributes();
  }
  platform::RestoreConsole();
}

void Console::SetForegroundIntensity(bool on) {
  // Bit 3 is intensity and bits 0 to 2 are the colour: 7 made bright is 15, and colour 4 then
  // gives 12.
  attributes_ = on ? (attributes_ | 8) : (attributes_ & ~8);
  ApplyAttributes();
}

void Console::SetForegroundColor(int color) {
  attributes_ = (attributes_ & ~7) | (color & 7);
  ApplyAttributes();
}

void Console::PrintBright(int color, const std::string& text) {
  bool intensity = ForegroundIntensity();
  int previous = ForegroundColor();
  SetForegroundIntensity(true);
  SetForegroundColor(color);
  PrintText(text);
  SetForegroundColor(previous);
  SetForegroundIntensity(intensity);
}

// Returns the old interval so that a caller can put it back. 0 turns paging off, and the counters
// restart in either case.
int Console::SetPageInterval(int lines) {
  int previous = page_interval_;
  page_interval_ = lines;
  line_counter_ = 0;
  column_counter_ = 0;
  return previous;
}

int Console::PauseForMore() {
  // Paging is for a person at a terminal; scripted input never waits.
  if (!input_is_terminal_) return 1;
  // Keys typed before the prompt must not answer it.
  FlushKeys();
  PrintText("-- more -- ?");
  int key = ReadKey();
  int result = 1;
  if (key == KEY_CTRL_C || key == KEY_ESC || key == 'Q' || key == 'q' || key == 'X' || key == 'x') {
    result = 0;
  } else if (key == 'C' || key == 'c') {
    // "C" goes on without further pauses, since CountLine no longer finds an interval.
    SetPageInterval(0);
  }
  // Blanks out the prompt, so that the next line starts on a clean row.
  PrintText("\r                 \r");
  return result;
}

// Counts one output line and pauses where the page interval or a waiting key asks for it.
bool Console::CountLine() {
  ++line_counter_;
  if (page_interval_ > 0) {
    if (line_counter_ % static_cast<unsigned>(page_interval_) == 0) return PauseForMore() != 0;
    return true;
  }
  if (KeyWaiting()) {
    // Takes the key that interrupted the output, so that it is not the answer to the prompt.
    ReadKey();
    return PauseForMore() != 0;
  }
  return true;
}

// Returns 0 when the user stops at a pause, else 1. For 20 bytes at base 0x100 the rows are
// 00000100 and 00000110, the second with 4 bytes and 12 padded columns that keep the text part
// aligned.
int Console::HexDump(const uint8_t* bytes, unsigned length, uint32_t base) {
  if (length > 0xFFFF) length = 0xFFFF;
  unsigned offset = 0;
  for (unsigned row = 0; offset < length; ++row) {
    std::string line;
    if (row != 0 && row % 16 == 0) line += "\n";
    line += StrFormat("%08lX ", static_cast<unsigned long>(static_cast<uint32_t>(base + 16 * row)));
    std::string text;
    for (unsigned col = 0; col < 16; ++col) {
      if (offset < length) {
        uint8_t b = bytes[offset++];
        line += StrFormat("%02X ", b);
        text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
      } else {
        line += "   ";
        text += ' ';
      }
      if (col == 7) line += " ";
    }
    line += " " + text + "\n";
    PrintText(line);
    if (!CountLine()) return 0;
  }
  return 1;
}

int Console::PrintTextChunk(const uint8_t* bytes, unsigned length) {
  unsigned lf = 0, cr = 0;
  for (unsigned i = 0; i < length; ++i) {
    if (bytes[i] == '\n') ++lf;
    if (bytes[i] == '\r') ++cr;
  }
  // The more frequent character ends lines and the other is dropped. CR LF text has equal counts,
  // so CR ends the line and LF disappears; a chunk with neither also takes CR.
  const uint8_t line_end = lf > cr ? '\n' : '\r';
  const uint8_t other = line_end == '\n' ? '\r' : '\n';
  std::string pending;
  for (unsigned i = 0; i < length; ++i) {
    uint8_t b = bytes[i];
    if (b == other) continue;
    if (b == line_end) {
      pending += "\n";
      column_counter_ = 0;
      PrintText(pending);
      pending.clear();
      if (!CountLine()) return 0;
      continue;
    }
    // An 81st byte counts the full row as a line for the pager, without adding a line break.
    // column_counter_ outlives the call, so a line may run on from one chunk to the next.
    if (column_counter_ != 0 && column_counter_ % 80 == 0) {
      PrintText(pending);
      pending.clear();
      if (!CountLine()) return 0;
    }
    pending += static_cast<char>(b);
    ++column_counter_;
  }
  PrintText(pending);
  return 1;
}
