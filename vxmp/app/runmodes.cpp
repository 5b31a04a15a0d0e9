/*
 * Turns the command line into mode flags and keeps one process-wide copy, which CurrentRunModes
 * hands out by reference and without a lock.
 */
#include "app/runmodes.h"

#include <string>
#include <strings.h>

namespace app {

namespace {
RunModes modes;
}

RunModes ParseRunModes(std::string_view commandLine) {
  RunModes result;
  size_t pos = 0;
  while (pos <= commandLine.size()) {
    size_t end = commandLine.find_first_of(" \t\n-/", pos);
    if (end == std::string_view::npos) end = commandLine.size();
    // Only a whole piece counts: "-updebug/verbose" gives "", "updebug" and "verbose", so debug
    // stays off.
    std::string piece(commandLine.substr(pos, end - pos));
    pos = end + 1;
    if (strcasecmp(piece.c_str(), "verbose") == 0) result.verbose = true;
    if (strcasecmp(piece.c_str(), "uptest") == 0) result.uptest = true;
    if (strcasecmp(piece.c_str(), "updebug") == 0) result.updebug = true;
    if (strcasecmp(piece.c_str(), "debug") == 0) result.debug = true;
  }
  return result;
}

void SetRunModes(const RunModes& m) { modes = m; }

const RunModes& CurrentRunModes() { return modes; }

}  // namespace app
