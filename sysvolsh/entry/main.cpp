/*
 * Hands arguments and environment to SysvolshMain; its result is the exit status.
 */
#include "entry/program_entry.h"

int main(int argc, char** argv, char** envp) { return SysvolshMain(argc, argv, envp); }
