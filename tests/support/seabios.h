// Boots media under qemu with SeaBIOS (TCG) and reads what a user sees: the text screen of
// the video card and the serial port, which under -nographic is SeaBIOS's own terminal of
// the screen. The screen is read from the card's text buffer at B8000h (80 x 25 cells of
// character and colour); qemu's screendump tells that the card shows that buffer, as a
// 720 x 400 picture of its text mode.
#pragma once

#include <string>
#include <vector>

namespace fixture {

// The boot program stops within a second under TCG; the bound is met only on failure.
inline constexpr int kBiosTimeoutSeconds = 10;

enum class BiosConsole {
  kScreen,          // a video card, COM1 on its own (qemu -display none)
  kSerialTerminal,  // qemu -nographic: SeaBIOS shows the screen on COM1 as well
};

struct BiosBoot {
  std::vector<std::string> media;  // qemu's arguments for the media: "-drive", "file=...", "-fda", ...
  BiosConsole console = BiosConsole::kScreen;
  bool videoCard = true;  // false: -vga none
};

struct BiosRun {
  bool timedOut = false;
  int status = -1;     // what the boot program wrote to port F4h at its stop; -1: it never stopped
  std::string serial;  // COM1 up to the stop
  std::vector<std::string> screen;  // the text screen's rows, trailing blanks cut; none without a card
  bool textMode = false;            // the card shows its text buffer (screendump: 720 x 400)
  std::string log;                  // COM1 and qemu's messages, for test failures
};

// Boots the media until the boot program stops (the debug console at port F4h shows its
// stop value), then reads the screen through qemu's monitor and ends qemu.
BiosRun BootBios(const BiosBoot& boot);

// The screen's rows that contain text.
std::vector<std::string> RowsWith(const std::vector<std::string>& screen, const std::string& text);

}  // namespace fixture
