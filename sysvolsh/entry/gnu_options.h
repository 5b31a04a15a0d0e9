// --help and --version in the form Linux users type them, beside the program's own
// switches (/?, /HELP and /HELPALL keep their texts and exit codes).
#pragma once

// When the first argument is "--help" or "--version", prints the answer to standard
// output and returns 0; otherwise returns -1. Touches no lock, file or disk.
int AnswerGnuOption(int argc, char** argv);
