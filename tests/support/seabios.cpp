/*
 * Runs qemu with COM1, the monitor and the debug console on one terminal, and takes the first byte
 * from 0 to 2 in that stream as the boot program's stop. Only then does it type the monitor
 * commands that save the text buffer and a picture to files and end qemu. The output before the
 * stop becomes the serial text, and the saved files give the rows and the mode.
 */
#include "support/seabios.h"

#include <algorithm>

#include "support/disk_image.h"
#include "support/tools.h"

namespace fixture {
namespace {

constexpr size_t kColumns = 80, kRows = 25;
constexpr char kMuxEscape = '\x01';  // Ctrl+A: the next key is for qemu's character multiplexer

// Status values the boot program writes at its stop: 0 and 1 after the banner, 2 after a failure.
bool IsStop(char c) { return c >= 0 && c <= 2; }

// A cell is two bytes, the character first: row 1, column 2 is read from byte (80 + 2) * 2 = 164.
// A short buffer yields only its complete rows.
std::vector<std::string> TextRows(const std::string& buffer) {
  std::vector<std::string> rows;
  for (size_t row = 0; row < kRows && (row + 1) * kColumns * 2 <= buffer.size(); ++row) {
    std::string text;
    for (size_t column = 0; column < kColumns; ++column) text += buffer[(row * kColumns + column) * 2];
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    rows.push_back(text);
  }
  return rows;
}

}  // namespace

BiosRun BootBios(const BiosBoot& boot) {
  TempDir dir;
  const std::string buffer = dir.File("text.bin"), picture = dir.File("screen.ppm");
  ProcessOptions options;
  // One terminal on standard input and output for COM1, the monitor and the debug console.
  options.argv = {"qemu-system-x86_64", "-accel", "tcg", "-nic", "none",
                  boot.console == BiosConsole::kScreen ? "-display" : "-nographic"};
  // This is the value of -display, so it must follow directly; -nographic takes none.
  if (boot.console == BiosConsole::kScreen) options.argv.push_back("none");
  if (!boot.videoCard) options.argv.insert(options.argv.end(), {"-vga", "none"});
  options.argv.insert(options.argv.end(), {"-chardev", "stdio,id=term,mux=on", "-serial", "chardev:term", "-mon",
                                           "chardev=term,mode=readline", "-device",
                                           "isa-debugcon,iobase=0xf4,chardev=term"});
  options.argv.insert(options.argv.end(), boot.media.begin(), boot.media.end());
  options.env = {"PATH=/usr/bin:/bin"};
  options.stdinWhen = [](const std::string& out) { return std::any_of(out.begin(), out.end(), IsStop); };
  // These must stay two separate characters: c is a hex digit, so the literal "\x01c" would be the
  // single byte 1Ch.
  options.stdinText = std::string{kMuxEscape, 'c'};  // to the monitor
  if (boot.videoCard) {
    // The size is 80 * 25 * 2 = 4000 bytes; both files must be written before quit is typed.
    options.stdinText += "pmemsave 0xb8000 " + std::to_string(kColumns * kRows * 2) + " \"" + buffer + "\"\n";
    options.stdinText += "screendump \"" + picture + "\"\n";
  }
  options.stdinText += "quit\n";
  options.timeoutSeconds = kBiosTimeoutSeconds;
  const ProcessResult run = RunProcess(options);

  BiosRun result;
  result.timedOut = run.timedOut;
  const auto stop = std::find_if(run.out.begin(), run.out.end(), IsStop);
  result.serial.assign(run.out.begin(), stop);
  result.log = result.serial + run.err;
  if (stop != run.out.end()) result.status = *stop;
  // Without a stop the commands were never sent, so there are no files to read.
  if (boot.videoCard && result.status >= 0) {
    result.screen = TextRows(ReadFile(buffer));
    result.textMode = ReadFile(picture).rfind("P6\n720 400\n", 0) == 0;
  }
  return result;
}

std::vector<std::string> RowsWith(const std::vector<std::string>& screen, const std::string& text) {
  std::vector<std::string> rows;
  std::copy_if(screen.begin(), screen.end(), std::back_inserter(rows),
               [&text](const std::string& row) { return row.find(text) != std::string::npos; });
  return rows;
}

}  // namespace fixture
