// Program entry: switches, single instance, the mount of one partition slot, the hand-off
// to the shell and the end of the run.
#pragma once

#include "shell/shell_state.h"

// Reads the first argument's switch into *switches. -1 to go on, else the exit code (the
// usage text shown).
int ParseSwitches(Console& console, int argc, char** argv, Switches* switches);

// The whole program: switches to exit code.
int SysvolshMain(int argc, char** argv, char** envp);
