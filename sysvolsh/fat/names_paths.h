// Names, paths and the shell's current directory on the partition: name checks, the
// directory and name parts of a path, the blank-padded 8.3 form, and the numbered local
// temporary names.
#pragma once

#include <cstdint>
#include <string>

#include "fat/failure.h"
#include "fat/fat_table.h"

// Partition paths: at most this many characters and components.
constexpr size_t kMaxPathLength = 255;
constexpr size_t kMaxPathComponents = 21;

struct CurrentDirectoryState {
  std::string path = "\\";             // lower case, leading backslash; "\" is the root
  uint16_t cluster = ROOT_DIR_CLUSTER;  // first cluster of that directory
};

// Every "/" becomes "\".
void NormalizeSlashes(std::string& text);
// True when the text holds a "*" or "?".
bool HasWildcard(const std::string& text);
// directory, a "\" unless it is empty or ends in "\" or ":" ("SYS:" + name stays relative),
// and name.
std::string JoinPath(const std::string& directory, const std::string& name);
// The text after the last "\", else after the last ":", else the whole path; at most 12
// characters.
std::string GetFileNamePart(const std::string& path);
// The path without its final name: "\" for \FILE.TXT, "SYS:\" for SYS:\FILE.TXT, "SYS:" for
// SYS:FILE.TXT, "" for FILE.TXT.
std::string GetDirectoryPart(const std::string& path);

// A name in directory-entry form: upper case, blank-padded.
struct ShortName {
  std::string name = std::string(8, ' ');
  std::string extension = std::string(3, ' ');
  // The 11 bytes as they stand in an entry.
  std::string Joined() const { return name + extension; }
};
// Short form of the last component of a name (after the last "\", "/" or ":"): the first
// 12 characters cut at their last dot give the name (8 at most), the first 3 characters
// after the component's last dot the extension. ".." gives the form of the "." entry.
ShortName SplitShortName(const std::string& name);
// False for a form no directory entry may hold: a blank or deleted-marker first byte, a
// dot inside either part, or a byte that FAT forbids in names (controls, * ? < > | " \ / :).
// Check it before writing a new or renamed entry.
bool IsStorableShortName(const ShortName& short_name);

// Both turn "/" into "\" in `text` first. BAD_FILENAME_DRIVE_REFERENCE with the reason on
// failure. A partition name may have its colon at index 3 ("SYS:"), a local name at index 1
// (a drive letter). Without wildcards "*" and "?" are refused too.
Failure ValidatePartitionFileName(std::string& text, bool wildcards_allowed);
Failure ValidateLocalFileName(std::string& text, bool wildcards_allowed);

// A local name ".\sysvolsh.NNN" that did not exist yet, now created empty, counting on from
// `counter` (the run's, 0 at its start): *path set, or UNABLE_TO_CREATE_LOCAL_TEMP_FILE when
// all 1,000 names exist (links included).
Failure MakeTempFileName(unsigned& counter, std::string* path);
