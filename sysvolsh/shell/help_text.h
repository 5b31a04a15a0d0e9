// The extended help texts that HELP shows below a command's one-line usage.
#pragma once

#include <array>
#include <cstddef>

struct ExtendedHelpEntry {
  const char* name;  // matched ignoring case
  const char* text;  // whole lines, each ending in "\n"
};

constexpr size_t kExtendedHelpCount = 46;
// In their fixed order; a name may appear twice, the first entry wins.
extern const std::array<ExtendedHelpEntry, kExtendedHelpCount> ExtendedHelpTable;

// The text of the first entry named `name` (any case), or null when it has none.
const char* FindExtendedHelp(const char* name);
