// Runs the built sysvolsh on a pseudo-terminal, so that tests type at its real prompt
// (raw mode, escape sequences, redraws) and read back the screen a person would see.
#pragma once

#include <string>
#include <vector>

#include "support/disk_image.h"

namespace fixture {

// What a terminal shows, rebuilt from the output bytes: carriage return, line feed,
// backspace and printable characters move and write the cursor; BEL is counted; CSI
// sequences (colours) are skipped. Rows are never scrolled away, so the whole session
// stays readable.
class Screen {
 public:
  void Feed(const std::string& bytes);
  // Row r without its trailing blanks; "" past the last row.
  std::string Row(size_t r) const;
  size_t RowCount() const { return rows_.size(); }
  size_t CursorRow() const { return row_; }
  size_t CursorColumn() const { return column_; }
  int Beeps() const { return beeps_; }
  // The last row that begins with `prefix`, or -1.
  long LastRowStartingWith(const std::string& prefix) const;
  std::string Text() const;  // every row, joined with "\n"

 private:
  std::vector<std::string> rows_;
  size_t row_ = 0, column_ = 0;
  int beeps_ = 0;
  std::string pending_escape_;
};

// Key sequences as a terminal sends them.
namespace keys {
inline constexpr const char* kHome = "\x1b[H";
inline constexpr const char* kEnd = "\x1b[F";
inline constexpr const char* kLeft = "\x1b[D";
inline constexpr const char* kRight = "\x1b[C";
inline constexpr const char* kUp = "\x1b[A";
inline constexpr const char* kDown = "\x1b[B";
inline constexpr const char* kDelete = "\x1b[3~";
inline constexpr const char* kBackspace = "\x7f";
inline constexpr const char* kEnter = "\r";
inline constexpr const char* kCtrlC = "\x03";
}  // namespace keys

class PtySession {
 public:
  // A temporary folder with its own XDG_RUNTIME_DIR and a work/ folder as the shell's
  // working directory; the image is saved there and named in SYSVOLSH_DEVICE.
  explicit PtySession(const DiskImage& image);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void SetEnv(const std::string& name, const std::string& value);
  // Starts the shell with these arguments on a terminal of 400 columns (no wrapping).
  void Start(const std::vector<std::string>& args = {"/UP"});

  // Writes the bytes to the terminal as typed keys.
  void Send(const std::string& bytes);
  // Reads output until `text` appears in what arrived after the previous wait's match
  // (or the start). False after `timeoutSeconds` without it: the test then fails with the
  // screen in its message, so this is a guard, not a measurement.
  bool WaitFor(const std::string& text, int timeoutSeconds = 30);
  // Waits for the process to end; its exit status (0..255), or -1 after the timeout.
  int WaitExit(int timeoutSeconds = 30);

  // The terminal's local modes (c_lflag) as they stand now, or -1 when they cannot be read.
  long LocalModes() const;

  const Screen& screen() const { return screen_; }
  const std::string& raw() const { return raw_; }
  std::string workDir() const { return dir_.File("work"); }
  std::string imagePath() const { return dir_.File("disk.img"); }

 private:
  bool ReadSome(int timeoutMs);
  // True once the shell has ended (its status taken and its last output read).
  bool Reap();

  TempDir dir_;
  std::vector<std::string> env_;
  int master_ = -1;
  int pid_ = -1;
  int status_ = -1;
  std::string raw_;
  size_t matched_ = 0;  // raw_ offset after the last match
  Screen screen_;
};

}  // namespace fixture
