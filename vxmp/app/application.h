// The vxmp program: start-up (run modes, working directory), the choice of
// backend, and the main dialog.
#pragma once

#include <string>

namespace app {

// main(): script mode when $VXMP_SCRIPT names a file (headless backend driven
// by the script), else the wx backend; a build without wxWidgets says that
// only the headless backend exists and ends with 1. Returns the exit code.
int RunProgram(int argc, char** argv);

// What runs on the UI thread once a backend is installed: the run modes from
// commandLine, the working directory moved to the program's folder, then the
// main dialog, modally. Returns the program's exit code.
int RunApplication(const std::string& commandLine);

// The command-line text after the program name: the arguments joined by
// blanks.
std::string CommandLineText(int argc, char** argv);

}  // namespace app
