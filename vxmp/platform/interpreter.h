// The program's own small command interpreter, standing in for "cmd.exe /C"
// behind RunCommand on every system (Windows too: no outside input ever
// reaches a shell). Its file work goes through local_fs.h. It knows exactly
// the command lines this program runs:
//
//   COPY src dst           src a file, a wildcard, or a folder (all its files);
//                          dst a file or a folder; several files to one file
//                          are concatenated
//   COPY a+b[+c] dst       concatenation; dst equal to a appends b, c to a
//   DEL path [...]         /f /s /q and -Q; wildcards
//   MD path [...]          creates missing parent folders too
//
// Names follow DOS rules (backslashes, doubled backslashes, case-insensitive
// names and wildcards, "*.*" matching every name, "X:" and a leading backslash
// meaning the drive root). Paths stay under the drive root or the working
// directory: a relative path that climbs above the working directory names
// nothing, and a link (a reparse point) in a path's last place is never
// followed: it is no source, no target and no folder. No shell is involved
// and nothing is printed.
//
// Exit codes as cmd gives them: 0 on success; 1 for a COPY that copied
// nothing, an MD whose folder exists or cannot be made, an empty or unknown
// command. DEL gives 0 even when nothing matched. Existing targets are
// replaced without asking. DEL of every file of a folder ("*", "*.*" or a
// folder name) needs /q or -Q: without it cmd would ask, and with nobody at
// standard input nothing is deleted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Runs one command line and returns its exit code.
int RunInterpreter(std::string_view commandLine);

// Splits an interpreter command line into words: blanks separate, double
// quotes group (and are removed).
std::vector<std::string> SplitInterpreterWords(std::string_view commandLine);

// DOS wildcard match of one name, without regard to case: '*' any run, '?'
// one character; a pattern ending in ".*" also matches a name without a dot.
bool MatchDosWildcard(std::string_view pattern, std::string_view name);

}  // namespace platform
