// Console output, the run log, keys, colours, verbose mode, paging and hex/text output.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

#include "shell/command_handler.h"

// printf into a std::string (never cut).
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While one lives, console text is held back and written in large pieces (a long listing):
// it goes out before any key is read, at the process's exit, and when the last one ends.
class ConsoleBatch {
 public:
  ConsoleBatch();
  ~ConsoleBatch();
  ConsoleBatch(const ConsoleBatch&) = delete;
  ConsoleBatch& operator=(const ConsoleBatch&) = delete;
};

// Writes to the console and, while LogMode is on, appends the same text to the log.
void PrintToConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Unformatted form of PrintToConsole.
void PrintText(const std::string& text);
// Appends "[tag] text\n" (or "text\n" without a tag) to the log in every mode.
void WriteLogLine(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Log file path; "NUL" in any case is the null device. The first log write of a run
// starts the file afresh.
void SetLogPath(const std::string& path);
const std::string& LogPath();
extern bool LogMode;

// Off at start; the first query switches it on when "sysvolsh.dbg" exists here.
bool VerboseMode();
void SetVerboseMode(bool on);

// 0, or 754/755/756 once a shutdown, close or logoff event arrived. Set from signal handlers.
extern volatile sig_atomic_t AbortCode;

// Key codes of the cursor keys after mapping (Home, Up, Left, Right, End, Down, Delete).
enum KeyCode : int {
  KEY_HOME = 1, KEY_RIGHT = 4, KEY_UP = 5, KEY_END = 6, KEY_DELETE = 7, KEY_BACKSPACE = 8,
  KEY_ENTER = 13, KEY_LEFT = 19, KEY_DOWN = 24, KEY_ESC = 27, KEY_CTRL_C = 3,
};
// Waits for a key; Esc once AbortCode is set or the input has ended.
int ReadKey();
bool KeyWaiting();
// True once standard input has ended; every later ReadKey gives Esc.
bool InputEnded();
void FlushKeys();
// Queues Ctrl+C (3) for the next ReadKey; safe to call from a signal handler.
void PushInterruptKey();
void Beep();
// The key code of a console key: the seven extended keys that act as control codes (Home
// 0x1B47, Up 0x1B48, Left 0x1B4B, Right 0x1B4D, End 0x1B4F, Down 0x1B50, Delete 0x1B53) give
// them; every other code stays.
int MapExtendedKey(int code);
// Decodes the bytes following ESC: next(timeout_ms) yields a byte or a negative value when
// none came. Returns the mapped key code.
int DecodeEscapeSequence(int (*next)(int timeout_ms));

void SetupConsole();
void RestoreConsole();

// Colour helpers: bit 3 of the attribute word is the foreground intensity, bits 0-2 the
// foreground colour (1 blue, 2 green, 4 red).
constexpr int kColorGreen = 2;
constexpr int kColorRed = 4;
bool ForegroundIntensity();
void SetForegroundIntensity(bool on);
int ForegroundColor();
void SetForegroundColor(int color);
// Prints text in a bright colour and restores the previous colours afterwards.
void PrintBright(int color, const std::string& text);

// Lines per page for HexDump and PrintTextChunk (0 = no pausing); returns the previous
// interval and zeroes the line and column counters.
int SetPageInterval(int lines);
// Page length for DIR -p and MORE; 0 unless DIR -p runs.
extern int PAGELEN;
// "-- more -- ?": 1 to continue, 0 to stop.
int PauseForMore();
// Rows of 16 bytes with addresses base + offset; at most 65,535 bytes. 1 when it ran to the
// end, 0 when the user stopped it.
int HexDump(const uint8_t* bytes, unsigned length, uint32_t base);
// A piece of a text file; 1 to continue, 0 when the user stopped it.
int PrintTextChunk(const uint8_t* bytes, unsigned length);

// 1234567 -> "1,234,567"; values from 1,000,000,000 keep the millions as one group.
std::string FormatThousands(uint32_t value);
// Appends the value in decimal with at least `digits` digits, zeros in front: what "%0*u"
// prints, for output made entry by entry (a long listing) without the cost of a format.
void AppendDecimal(std::string& text, uint32_t value, unsigned digits);

int LogAllCommand(std::string& message, const TokenArray& tokens, unsigned count);
int VerboseCommand(std::string& message, const TokenArray& tokens, unsigned count);
