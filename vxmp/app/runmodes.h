// The four run modes of vxmp, set once at start-up from the command line and
// only read afterwards (from any thread).
#pragma once

#include <string_view>

namespace app {

struct RunModes {
  bool verbose = false;  // "verbose": verbose-only reports are shown
  bool uptest = false;   // "uptest": partition commands are emulated on C:\UP
  bool updebug = false;  // "updebug": update snapshots in C:\UPDEBUG
  bool debug = false;    // "debug": the shell runs with -VERBOSE, its log goes to vxmp.log
};

// Splits the command-line text (after the program name) at blanks, tabs, line
// feeds, "-" and "/" and switches on every mode whose word, compared without
// regard to case, is one of the pieces. Other pieces are ignored.
RunModes ParseRunModes(std::string_view commandLine);

// The process-wide modes. SetRunModes is called once before other threads
// start.
void SetRunModes(const RunModes& modes);
const RunModes& CurrentRunModes();
inline bool VerboseMode() { return CurrentRunModes().verbose; }

}  // namespace app
