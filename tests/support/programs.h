// The program a black-box test runs: the one this build made, or the one the environment
// names. The Windows build's wine pass runs the same test binaries with
// IMGFORGE_UNDER_TEST / SYSVOLSH_UNDER_TEST naming its .exe and TEST_EMULATOR the program
// that runs it (wine), so every case runs against both builds' programs.
#pragma once

#include <string>
#include <vector>

#include "support/tools.h"

namespace fixture {

class ProgramUnderTest {
 public:
  // The program variable names, else built.
  ProgramUnderTest(const char* variable, const char* built);

  // The program's own path and folder (the package folder for imgforge).
  const std::string& Path() const { return path_; }
  // The one this build made, whichever is under test.
  const std::string& BuiltPath() const { return built_; }
  std::string Folder() const;
  // Whether it runs under an emulator: a Windows program, in the wine pass.
  bool Emulated() const { return !emulator_.empty(); }

  // The command line of a run: the emulator, if any, the program, the arguments.
  std::vector<std::string> Argv(const std::vector<std::string>& args) const;
  // The same for a copy of the program at copy (a test's package folder's).
  std::vector<std::string> CopyArgv(const std::string& copy, const std::vector<std::string>& args = {}) const;
  // Runs it with args (options.argv is set here). A Windows program writes its text
  // output in text mode: its CR LF line ends come back as LF, as the Linux program
  // writes them.
  ProcessResult Run(const std::vector<std::string>& args, ProcessOptions options) const;

 private:
  std::string path_, built_, emulator_;
};

// Text written in Windows's text mode as the Linux program writes it: CR LF as LF.
std::string TextModeToLf(const std::string& text);

const ProgramUnderTest& Imgforge();
const ProgramUnderTest& Sysvolsh();

// Drive C: of the tests' local paths as a drive of the wine prefix, for a Windows program,
// which has drives of its own (the Linux build maps C: onto DRIVE_ROOT): a free letter
// of WINE_PASS_DRIVES (the prefix's dosdevices folder) is linked to folder while this
// lives. "C:" in what the test gives the program becomes that letter, and the letter in
// what the program prints becomes "C:" again.
class WineDrive {
 public:
  explicit WineDrive(const std::string& folder);
  ~WineDrive();
  WineDrive(const WineDrive&) = delete;
  WineDrive& operator=(const WineDrive&) = delete;

  std::string ToProgram(const std::string& text) const { return Swap(text, 'C', letter_); }
  std::string FromProgram(const std::string& text) const { return Swap(text, letter_, 'C'); }

 private:
  // from: (either case) followed by ":" where no letter or digit stands before it.
  static std::string Swap(const std::string& text, char from, char to);
  std::string link_;
  char letter_ = 0;
};

// A row of a case table that the wine pass leaves out: true when WINE_PASS_EXCLUDED_ROWS
// ("|"-separated "Suite.Test/row" names, from tests/windows/wine_pass.cmake, where each
// has its reason) names this test's row; it says so in the test's output.
bool ExcludedFromThisPass(const std::string& row);

}  // namespace fixture
