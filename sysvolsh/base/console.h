// The console of one run: its output (mirrored into the run's log while LogMode is on), the
// log-only lines, keys, colours, verbose mode, paging and hex/text output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Key codes of the cursor keys after mapping (Home, Up, Left, Right, End, Down, Delete).
enum KeyCode : int {
  KEY_HOME = 1, KEY_RIGHT = 4, KEY_UP = 5, KEY_END = 6, KEY_DELETE = 7, KEY_BACKSPACE = 8,
  KEY_ENTER = 13, KEY_LEFT = 19, KEY_DOWN = 24, KEY_ESC = 27, KEY_CTRL_C = 3,
};

// Colour helpers: bit 3 of the attribute word is the foreground intensity, bits 0-2 the
// foreground colour (1 blue, 2 green, 4 red).
constexpr int kColorGreen = 2;
constexpr int kColorRed = 4;

// Decodes the bytes following ESC: next(timeout_ms) yields a byte or a negative value when
// none came. Returns the mapped key code.
int DecodeEscapeSequence(const std::function<int(int timeout_ms)>& next);
// The key code of a console key: the seven extended keys that act as control codes (Home
// 0x1B47, Up 0x1B48, Left 0x1B4B, Right 0x1B4D, End 0x1B4F, Down 0x1B50, Delete 0x1B53) give
// them; every other code stays.
int MapExtendedKey(int code);

class Console {
 public:
  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() { WriteHeldText(); }

  // Writes to the console and, while LogMode is on, appends the same text to the log.
  void PrintToConsole(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void PrintText(const std::string& text);
  // Writes to the console only, whatever LogMode says: the engine's verbose traces.
  void PrintUnlogged(const std::string& text) {
    if (!silenced_) Emit(text);
  }
  // Appends "[tag] text\n" (or "text\n" without a tag) to the log in every mode.
  void WriteLogLine(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Prints text in a bright colour and restores the previous colours afterwards.
  void PrintBright(int color, const std::string& text);

  // Log file path; "NUL" in any case is the null device. The first log write of a run
  // starts the file afresh.
  void SetLogPath(const std::string& path);
  const std::string& LogPath() const { return log_path_; }
  bool LogMode() const { return log_mode_; }
  void SetLogMode(bool on) { log_mode_ = on; }

  // Off at start; the first query switches it on when "sysvolsh.dbg" exists here.
  bool VerboseMode();
  void SetVerboseMode(bool on);

  // After an immediate stop (254, 762, 763) the run says nothing more: every later text,
  // for the console or the log, is dropped. What was held back before still goes out.
  void Silence() { silenced_ = true; }

  // While one lives, console text is held back and written in large pieces (a long listing):
  // it goes out before any key is read and when the last one ends.
  class Held {
   public:
    explicit Held(Console& console) : console_(console) { ++console_.held_depth_; }
    ~Held() {
      if (--console_.held_depth_ == 0) console_.WriteHeldText();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    Console& console_;
  };

  // Waits for a key; Esc once an abort event arrived or the input has ended.
  int ReadKey();
  bool KeyWaiting();
  // True once standard input has ended; every later ReadKey gives Esc.
  bool InputEnded() const { return input_ended_; }
  void FlushKeys();
  void Beep();

  void SetupConsole();
  void RestoreConsole();
  bool ForegroundIntensity() const { return (attributes_ & 8) != 0; }
  void SetForegroundIntensity(bool on);
  int ForegroundColor() const { return attributes_ & 7; }
  void SetForegroundColor(int color);

  // Lines per page for HexDump and PrintTextChunk (0 = no pausing); returns the previous
  // interval and zeroes the line and column counters.
  int SetPageInterval(int lines);
  // Page length for DIR -p and MORE; 0 unless DIR -p runs.
  int& PageLength() { return page_length_; }
  // "-- more -- ?": 1 to continue, 0 to stop.
  int PauseForMore();
  // Rows of 16 bytes with addresses base + offset; at most 65,535 bytes. 1 when it ran to
  // the end, 0 when the user stopped it.
  int HexDump(const uint8_t* bytes, unsigned length, uint32_t base);
  // A piece of a text file; 1 to continue, 0 when the user stopped it.
  int PrintTextChunk(const uint8_t* bytes, unsigned length);

 private:
  void Emit(const std::string& text);
  void WriteHeldText();
  void AppendToLog(const std::string& text);
  void ApplyAttributes();
  int NextRawByte(int timeout_ms);
  int NextConsoleKey(int timeout_ms);
  int NextKey();
  int MapByte(int b);
  bool CountLine();

  std::string log_path_;
  bool log_started_ = false;
  // A log named NUL is thrown away: nothing to open, write or close for any text.
  bool log_discarded_ = false;
  bool log_mode_ = false;
  enum class Tri { kUnknown, kOff, kOn };
  Tri verbose_ = Tri::kUnknown;
  bool silenced_ = false;

  int held_depth_ = 0;
  std::string held_text_;

  static constexpr int kDefaultAttributes = 0x07;  // where the console shows no colours
  bool colors_enabled_ = false;
  int attributes_ = kDefaultAttributes;
  int saved_attributes_ = kDefaultAttributes;

  bool input_is_terminal_ = false;
  bool last_was_cr_ = false;
  bool input_ended_ = false;
  int pushed_byte_ = -1;  // one byte read ahead by KeyWaiting
  int pushed_key_ = -1;   // one key of a console keyboard read ahead by KeyWaiting

  int page_interval_ = 0;
  unsigned line_counter_ = 0;
  unsigned column_counter_ = 0;
  int page_length_ = 0;
};
