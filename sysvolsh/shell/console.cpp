#include "shell/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/platform.h"
#include "shell/dispatcher.h"

bool LogMode = false;
// Nonzero makes ReadKey answer KEY_ESC without reading, and batch files stop before their next
// line.
volatile sig_atomic_t AbortCode = 0;
int PAGELEN = 0;

namespace {

std::string log_path;
// False until the first write to the current log path, which is when an old log is removed.
bool log_started = false;
// A log named NUL is thrown away: nothing to open, write or close for any text.
bool log_discarded = false;

enum class Tri { kUnknown, kOff, kOn };
// Stays kUnknown until someone asks, so the marker file is looked for once at most and not at all
// if the mode is set first.
Tri verbose = Tri::kUnknown;

bool colors_enabled = false;
constexpr int kDefaultAttributes = 0x07;  // where the console shows no colours
// Bits 0 to 2 hold the color with blue lowest, and bit 3 is the intensity.
int attributes = kDefaultAttributes;
int saved_attributes = kDefaultAttributes;

volatile sig_atomic_t interrupt_pending = 0;
bool input_is_terminal = false;
bool last_was_cr = false;
bool input_ended = false;
int pushed_byte = -1;  // one byte read ahead by KeyWaiting
int pushed_key = -1;   // one key of a console keyboard read ahead by KeyWaiting

// Lines between pauses; 0 means no regular pauses, though a waiting key can still cause one.
int page_interval = 0;
unsigned line_counter = 0;
// Kept between calls of PrintTextChunk, so a line that spans two chunks still wraps at the right
// place.
unsigned column_counter = 0;

std::string VFormat(const char* format, va_list args) {
  // Most texts fit the first try; a longer one is formatted again at its full size.
  char first[512];
  va_list copy;
  // The first vsnprintf uses up the list it is given, so it gets the copy and `args` remains good
  // for a second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(first, sizeof first, format, copy);
  va_end(copy);
  if (n <= 0) return "";
  // n leaves out the terminating zero: 511 characters fit the 512 bytes, while 512 would be cut
  // and go to the second pass.
  if (static_cast<size_t>(n) < sizeof first) return std::string(first, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  // Drops the extra byte that was there for vsnprintf's terminator.
  out.resize(static_cast<size_t>(n));
  return out;
}

// Console text of the open ConsoleBatch scopes, not yet written.
int batch_depth = 0;
std::string held_text;

void WriteHeldText() {
  if (held_text.empty()) return;
  platform::WriteStdout(held_text);
  held_text.clear();
}

// Every console write goes through here.
void Emit(const std::string& text) {
  if (batch_depth == 0) {
    platform::WriteStdout(text);
    return;
  }
  held_text += text;
  // Bounds the memory a long batch takes; text may therefore appear before the scope closes.
  if (held_text.size() >= 16384) WriteHeldText();
}

// Does not look at LogMode; PrintText tests it, while WriteLogLine logs regardless. With no path
// set the text is dropped.
void AppendToLog(const std::string& text) {
  const std::string& path = log_path;
  if (path.empty() || log_discarded) return;
  if (!log_started) {
    // Only a regular file is started afresh; a device is merely appended to.
    if (platform::IsRegularFile(path)) platform::RemoveFile(path);
    if (!platform::PathExists(path)) platform::CreateEmptyFile(path);
    log_started = true;
  }
  platform::AppendToFile(path, text);
}

void ApplyAttributes() {
  if (!colors_enabled) return;
  WriteHeldText();  // the colour is for what follows
  platform::SetTextAttributes(attributes);
}

int NextRawByte(int timeout_ms) {
  if (pushed_byte >= 0) {
    int b = pushed_byte;
    pushed_byte = -1;
    return b;
  }
  return platform::ReadInputByte(timeout_ms);
}

int NextRawByteForSequence(int timeout_ms) { return NextRawByte(timeout_ms); }

int NextConsoleKey(int timeout_ms) {
  if (pushed_key >= 0) {
    int k = pushed_key;
    pushed_key = -1;
    return k;
  }
  return platform::ReadConsoleKey(timeout_ms);
}

// Maps one input byte (and what follows an ESC) to a key code; -1 when the byte is swallowed.
int MapByte(int b) {
  // A CR LF pair counts as one Enter: the CR has already returned KEY_ENTER, so the LF right
  // behind it is swallowed. A lone LF is still Enter.
  if (b == '\n' && last_was_cr) {
    last_was_cr = false;
    return -1;
  }
  last_was_cr = b == '\r';
  if (b == '\r' || b == '\n') return KEY_ENTER;
  if (b == 127 || b == 8) return KEY_BACKSPACE;
  if (b == 27) return DecodeEscapeSequence(NextRawByteForSequence);
  if (b == 0) return -1;
  return b;
}

bool CountLine();

}  // namespace

std::string StrFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = VFormat(format, args);
  va_end(args);
  return s;
}

void PrintText(const std::string& text) {
  // Writing may change the platform's last error; restoring it lets callers print a message and
  // still examine the error that led to it.
  int saved = platform::LastError();
  Emit(text);
  if (LogMode) AppendToLog(text);
  platform::SetLastError(saved);
}

ConsoleBatch::ConsoleBatch() {
  static bool registered = false;
  if (!registered) {
    // A stop that ends the process inside a batch (763 on a bad chain) still shows its text.
    std::atexit(WriteHeldText);
    registered = true;
  }
  // Scopes may nest; the count lets only the outermost one write the text out.
  ++batch_depth;
}

ConsoleBatch::~ConsoleBatch() {
  if (--batch_depth == 0) WriteHeldText();
}

void PrintToConsole(const char* format, ...) {
  // Saved before formatting as well, because VFormat can alter the error before PrintText gets to
  // save it.
  int saved = platform::LastError();
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  PrintText(text);
  platform::SetLastError(saved);
}

void WriteLogLine(const char* tag, const char* format, ...) {
  int saved = platform::LastError();
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  if (tag && *tag) text = StrFormat("[%s] %s", tag, text.c_str());
  AppendToLog(text + "\n");
  platform::SetLastError(saved);
}

void SetLogPath(const std::string& path) {
  log_path = path;
  // Setting a path, even the same one again, makes the next write start a regular log file afresh.
  log_started = false;
  log_discarded = strcasecmp(path.c_str(), "NUL") == 0;
}

const std::string& LogPath() { return log_path; }

bool VerboseMode() {
  if (verbose == Tri::kUnknown) verbose = platform::PathExists("sysvolsh.dbg") ? Tri::kOn : Tri::kOff;
  return verbose == Tri::kOn;
}

void SetVerboseMode(bool on) { verbose = on ? Tri::kOn : Tri::kOff; }

// Reads what follows an ESC through `next`, waiting up to 50 ms per byte; silence after the ESC
// means the Esc key itself. Sequences without a key code of their own become 0x1B00 plus a byte,
// so ESC x gives 0x1B78.
int DecodeEscapeSequence(int (*next)(int timeout_ms)) {
  int b = next(50);
  if (b < 0) return KEY_ESC;
  if (b != '[' && b != 'O') return 0x1B00 | b;
  std::string params;
  int final_byte = -1;
  // The limit of 16 ends the loop even if no final byte ever comes.
  while (params.size() < 16) {
    int c = next(50);
    if (c < 0) break;
    // Bytes from 0x40 to 0x7E end a sequence and anything else is a parameter. ESC [ 3 ~ collects
    // "3", stops at '~' and becomes KEY_DELETE.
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

// Sets only a flag, so several interrupts before the next read arrive as a single KEY_CTRL_C.
void PushInterruptKey() { interrupt_pending = 1; }

namespace {

// The next key within 50 ms, or -1: none came, or what came makes no key (a complete code
// of 0, the LF of a CR LF).
int NextKey() {
  int key = NextConsoleKey(50);
  if (key != platform::kNoKeyboard) return key > 0 ? MapExtendedKey(key) : -1;
  int b = NextRawByte(50);
  if (b == platform::kEndOfInput) {
    input_ended = true;
    return KEY_ESC;
  }
  return b == platform::kNoByte ? -1 : MapByte(b);
}

}  // namespace

int ReadKey() {
  WriteHeldText();  // what asks for the key is shown first
  for (;;) {
    if (AbortCode != 0) return KEY_ESC;
    if (interrupt_pending) {
      interrupt_pending = 0;
      return KEY_CTRL_C;
    }
    int key = NextKey();
    if (key > 0) return key;
  }
}

bool KeyWaiting() {
  if (!input_is_terminal) return false;
  if (interrupt_pending || pushed_byte >= 0 || pushed_key >= 0) return true;
  int key = platform::ReadConsoleKey(0);
  if (key >= 0) pushed_key = key;
  if (key != platform::kNoKeyboard) return key >= 0;
  int b = platform::ReadInputByte(0);
  if (b < 0) return false;
  pushed_byte = b;
  return true;
}

bool InputEnded() { return input_ended; }

void FlushKeys() {
  while (KeyWaiting()) ReadKey();
}

void Beep() {
  WriteHeldText();
  platform::Beep();
}

void SetupConsole() {
  bool no_color = false;
  platform::GetEnv("NO_COLOR", &no_color);
  input_is_terminal = platform::StdinIsTerminal();
  int found = platform::PrepareConsole();
  colors_enabled = found != platform::kNoAttributes && !no_color;
  attributes = saved_attributes = found != platform::kNoAttributes ? found : kDefaultAttributes;
}

void RestoreConsole() {
  if (attributes != saved_attributes) {
    attributes = saved_attributes;
    ApplyAttributes();
  }
  platform::RestoreConsole();
}

bool ForegroundIntensity() { return (attributes & 8) != 0; }

void SetForegroundIntensity(bool on) {
  attributes = on ? (attributes | 8) : (attributes & ~8);
  ApplyAttributes();
}

int ForegroundColor() { return attributes & 7; }

void SetForegroundColor(int color) {
  attributes = (attributes & ~7) | (color & 7);
  ApplyAttributes();
}

// Color sequences go out through Emit and only the text through PrintText, so the log gets no
// escape codes.
void PrintBright(int color, const std::string& text) {
  bool intensity = ForegroundIntensity();
  int previous = ForegroundColor();
  SetForegroundIntensity(true);
  SetForegroundColor(color);
  PrintText(text);
  SetForegroundColor(previous);
  SetForegroundIntensity(intensity);
}

// Returns the old interval so a caller can put it back, and restarts both counters so that
// counting begins with the next line.
int SetPageInterval(int lines) {
  int previous = page_interval;
  page_interval = lines;
  line_counter = 0;
  column_counter = 0;
  return previous;
}

int PauseForMore() {
  // Paging is for a person at a terminal; scripted input never waits.
  if (!input_is_terminal) return 1;
  // Keys typed before the prompt appeared must not answer it.
  FlushKeys();
  PrintText("-- more -- ?");
  int key = ReadKey();
  int result = 1;
  if (key == KEY_CTRL_C || key == KEY_ESC || key == 'Q' || key == 'q' || key == 'X' || key == 'x') {
    result = 0;
  } else if (key == 'C' || key == 'c') {
    // Ends regular paging for the rest of the output; the result stays 1, so printing goes on.
    SetPageInterval(0);
  }
  // Overwrites the prompt with blanks and leaves the cursor at the start of the line.
  PrintText("\r                 \r");
  return result;
}

namespace {

// Counts one output line and pauses where the page interval or a waiting key asks for it.
bool CountLine() {
  ++line_counter;
  if (page_interval > 0) {
    if (line_counter % static_cast<unsigned>(page_interval) == 0) return PauseForMore() != 0;
    return true;
  }
  if (KeyWaiting()) {
    // The key that asked for the pause is consumed here and does not answer the prompt.
    ReadKey();
    return PauseForMore() != 0;
  }
  return true;
}

}  // namespace

// Prints 16 bytes per row and returns 0 when the user stops at a pause, else 1. A length of 20
// gives two rows, the second with 4 bytes and 12 blank columns that keep its text aligned.
int HexDump(const uint8_t* bytes, unsigned length, uint32_t base) {
  if (length > 0xFFFF) length = 0xFFFF;
  unsigned offset = 0;
  for (unsigned row = 0; offset < length; ++row) {
    std::string line;
    // Separates blocks of 256 bytes. This blank line is not counted for paging.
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

int PrintTextChunk(const uint8_t* bytes, unsigned length) {
  unsigned lf = 0, cr = 0;
  for (unsigned i = 0; i < length; ++i) {
    if (bytes[i] == '\n') ++lf;
    if (bytes[i] == '\r') ++cr;
  }
  // The more frequent character ends lines and the other is dropped. CR LF text ties, so CR ends
  // the line and each LF is skipped, giving one newline per pair.
  const uint8_t line_end = lf > cr ? '\n' : '\r';
  const uint8_t other = line_end == '\n' ? '\r' : '\n';
  std::string pending;
  for (unsigned i = 0; i < length; ++i) {
    uint8_t b = bytes[i];
    if (b == other) continue;
    if (b == line_end) {
      pending += "\n";
      column_counter = 0;
      PrintText(pending);
      pending.clear();
      if (!CountLine()) return 0;
      continue;
    }
    // Counts a screen row where an 80-column terminal wraps, without printing a newline. Testing
    // before the 81st character means a line of exactly 80 counts once.
    if (column_counter != 0 && column_counter % 80 == 0) {
      PrintText(pending);
      pending.clear();
      if (!CountLine()) return 0;
    }
    pending += static_cast<char>(b);
    ++column_counter;
  }
  PrintText(pending);
  return 1;
}

void AppendDecimal(std::string& text, uint32_t value, unsigned digits) {
  // Ten characters hold the largest uint32_t, 4294967295.
  char out[10];
  char* at = out + sizeof out;
  // Fills the buffer from its end, lowest digit first; running at least once makes 0 come out as
  // "0".
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const size_t n = static_cast<size_t>(out + sizeof out - at);
  if (digits > n) text.append(digits - n, '0');
  text.append(at, n);
}

// "%lu", "%lu,%03lu" or "%lu,%03lu,%03lu" by size.
std::string FormatThousands(uint32_t v) {
  std::string text;
  if (v < 1000) {
    AppendDecimal(text, v, 1);
  } else if (v < 1000000) {
    AppendDecimal(text, v / 1000, 1);
    text += ',';
    AppendDecimal(text, v % 1000, 3);
  } else {
    // The top group is not split further: 1234005 becomes 1,234,005, but 4294967295 becomes
    // 4294,967,295.
    AppendDecimal(text, v / 1000000, 1);
    text += ',';
    AppendDecimal(text, (v % 1000000) / 1000, 3);
    text += ',';
    AppendDecimal(text, v % 1000, 3);
  }
  return text;
}

namespace {

bool EqualsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

// Returns 0, so the error level is cleared, whereas VerboseCommand returns ErrorLevel and leaves
// it as it was.
int LogAllCommand(std::string& message, const TokenArray& tokens, unsigned count) {
  if (count > 1 && !EqualsNoCase(tokens[1], "ON") && !EqualsNoCase(tokens[1], "OFF")) {
    message = StrFormat("Invalid Option: %s", tokens[1].c_str());
    return 0;
  }
  if (count > 1) LogMode = EqualsNoCase(tokens[1], "ON");
  message = StrFormat("LOG Mode: %s", LogMode ? "Enabled" : "Disabled");
  return 0;
}

int VerboseCommand(std::string& message, const TokenArray& tokens, unsigned count) {
  if (count > 1 && !EqualsNoCase(tokens[1], "ON") && !EqualsNoCase(tokens[1], "OFF")) {
    message = StrFormat("Invalid Option: %s", tokens[1].c_str());
    return ErrorLevel;
  }
  // Without a parameter the mode is only reported, and that report may be what first looks for the
  // marker file.
  if (count > 1) SetVerboseMode(EqualsNoCase(tokens[1], "ON"));
  message = StrFormat("Verbose Mode: %s", VerboseMode() ? "Verbose" : "Quiet");
  return ErrorLevel;
}
