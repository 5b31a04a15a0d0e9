/*
 * Turns path text into what the rest of the program works with: checked names, directory and name
 * parts, 8.3 names and directory clusters; it also claims temporary local files. Checking and
 * resolving are separate steps. The validators convert slashes in the caller's string and refuse
 * bad characters, while ResolveDirectoryPath splits at backslashes alone, so "/" must be converted
 * before it is called. Resolving reduces relative, ".." and "SYS:" forms to one absolute path,
 * then looks up its components from the root down. Two pieces of state outlive a call:
 * CurrentDirectory, which anchors relative paths, and the counter behind temporary names.
 */
#include "fat/names_paths.h"

#include <cerrno>
#include <cstring>

#include "disk/program_entry.h"
#include "fat/directory.h"
#include "platform/local_path.h"
#include "platform/platform.h"
#include "shell/console.h"
#include "shell/error_codes.h"

// Cluster and path must describe the same directory and change together: "." answers from both
// without a lookup, while ".." and relative paths start from the path text.
CurrentDirectoryState CurrentDirectory;

namespace {

// Eight characters, the dot and three of extension.
constexpr size_t kNamePartLength = 12;

// Forbidden in names; without wildcards "*" and "?" join them.
constexpr char kForbidden[] = "`!@#$%^&()+=|}{[]\";'<>/, ";
static_assert(sizeof kForbidden - 1 == 25, "the forbidden set has 25 characters");

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The colon is judged by position alone, not by the letters before it. The text keeps its
// converted slashes even when the name is refused.
int ValidateName(std::string& text, std::string& message, bool wildcards_allowed, size_t colon_index) {
  NormalizeSlashes(text);
  message.clear();
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    if (colon != colon_index) {
      message = StrFormat("Invalid Drive Reference: %s", text.c_str());
      return BAD_FILENAME_DRIVE_REFERENCE;
    }
    if (text.find(':', colon + 1) != std::string::npos) {
      message = StrFormat("Unexpected Extra ':': %s", text.c_str());
      return BAD_FILENAME_DRIVE_REFERENCE;
    }
  }
  for (char c : text) {
    // strchr also matches the terminator of the set, so a NUL byte has to be excluded first.
    bool forbidden = c != '\0' && std::strchr(kForbidden, c) != nullptr;
    if (!wildcards_allowed && (c == '*' || c == '?')) forbidden = true;
    if (forbidden) {
      message = StrFormat("Unexpected Character '%c' Encountered: %s", c, text.c_str());
      return BAD_FILENAME_DRIVE_REFERENCE;
    }
  }
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      message = StrFormat("Unexpected 8-bit Character Encountered: %s", text.c_str());
      return BAD_FILENAME_DRIVE_REFERENCE;
    }
  }
  return 0;
}

bool StartsWithSys(const std::string& path) { return path.size() >= 4 && UpperAscii(path.substr(0, 4)) == "SYS:"; }

// Walks the components of an absolute path from the root; the 22nd and later are ignored.
bool WalkComponents(const std::string& path, uint16_t* cluster) {
  uint16_t here = ROOT_DIR_CLUSTER;
  size_t used = 0;
  size_t start = 0;
  // Empty components are skipped and do not count towards the limit, so "\docs\\old" walks two.
  // After the last component start becomes size + 1, which ends the loop.
  while (start <= path.size() && used < kMaxPathComponents) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      uint16_t next = FindSubdirectory(here, path.substr(start, end - start));
      if (next == 0) return false;
      // An entry pointing outside the data area names no directory we could read.
      if (next < 2 || next >= Volume.ClusterLimit) {
        WriteLogLine("ResolveDirectoryPath", "Directory Entry Points Outside The Volume: %s, Cluster %u",
                     path.substr(start, end - start).c_str(), static_cast<unsigned>(next));
        return false;
      }
      here = next;
      ++used;
    }
    start = end + 1;
  }
  *cluster = here;
  return true;
}

// The current path without its last component ("\" when nothing is left).
std::string ParentOfCurrent() {
  // Trailing backslashes go first, otherwise the cut would remove only the separator: "\docs\old\"
  // becomes "\docs\old" and then "\docs". For "\docs" the cut is at 0, which leaves nothing and
  // gives "\".
  std::string path = CurrentDirectory.path;
  while (!path.empty() && path.back() == '\\') path.pop_back();
  size_t cut = path.rfind('\\');
  path = cut == std::string::npos ? std::string() : path.substr(0, cut);
  return path.empty() ? "\\" : path;
}

unsigned temp_counter = 0;

}  // namespace

void NormalizeSlashes(std::string& text) {
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
}

void TrimBlanks(std::string& text) {
  size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  text.erase(0, first);
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
}

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// Nothing is inserted after a colon, because "C:" and "C:\" name different directories.
std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '\\' || directory.back() == ':') return directory + name;
  return directory + "\\" + name;
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string GetFileNamePart(const std::string& path) {
  size_t cut = path.rfind('\\');
  if (cut == std::string::npos) cut = path.rfind(':');
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  return name.substr(0, kNamePartLength);
}

// The root keeps its backslash: "\a.txt" gives "\" and "C:\a.txt" gives "C:\", whereas "C:a.txt"
// gives "C:" and a bare name gives an empty string.
std::string GetDirectoryPart(const std::string& path) {
  size_t backslash = path.rfind('\\');
  if (backslash != std::string::npos) {
    std::string dir = path.substr(0, backslash);
    if (dir.empty()) return "\\";
    if (dir.back() == ':') dir += '\\';
    return dir;
  }
  size_t colon = path.rfind(':');
  if (colon != std::string::npos) return path.substr(0, colon + 1);
  return std::string();
}

ShortName SplitShortName(const std::string& name) {
  size_t cut = name.rfind('\\');
  if (cut == std::string::npos) cut = name.rfind('/');
  if (cut == std::string::npos) cut = name.rfind(':');
  std::string component = cut == std::string::npos ? name : name.substr(cut + 1);

  std::string head = component.substr(0, kNamePartLength);
  size_t dot = head.rfind('.');
  std::string base = dot == std::string::npos ? head : head.substr(0, dot);
  // The extension is sought in the whole component, the base only in its first 12 characters.
  // "longfilename.text" has no dot within those 12, so it becomes LONGFILE with extension TEX.
  size_t last_dot = component.rfind('.');
  std::string extension = last_dot == std::string::npos ? std::string() : component.substr(last_dot + 1, 3);

  ShortName result;
  base = UpperAscii(base.substr(0, 8));
  extension = UpperAscii(extension);
  // Overwrites only the leading characters, so a shorter part leaves the rest of the field as
  // ShortName initialises it.
  result.name.replace(0, base.size(), base);
  result.extension.replace(0, extension.size(), extension);
  return result;
}

bool IsStorableShortName(const ShortName& short_name) {
  std::string joined = short_name.Joined();
  // A leading blank means there is no base name, as in ".txt"; 0xE5 in the first byte marks a
  // deleted FAT entry.
  if (joined.size() != 11 || joined[0] == ' ' || static_cast<uint8_t>(joined[0]) == 0xE5) return false;
  for (char c : joined) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || std::strchr("*?<>|\"\\/:.", c) != nullptr) return false;
  }
  return true;
}

// Index 3 is where the colon of "SYS:" stands.
int ValidatePartitionFileName(std::string& text, std::string& message, bool wildcards_allowed) {
  return ValidateName(text, message, wildcards_allowed, 3);
}

// Index 1 is where the colon of a drive letter stands, as in "C:".
int ValidateLocalFileName(std::string& text, std::string& message, bool wildcards_allowed) {
  return ValidateName(text, message, wildcards_allowed, 1);
}

// On false neither output has been written, so a caller's previous values survive a failed lookup.
bool ResolveDirectoryPath(const std::string& path, uint16_t* cluster, std::string* canonical) {
  if (path.size() > kMaxPathLength) return false;
  if (path == ".") {
    *cluster = CurrentDirectory.cluster;
    if (canonical) *canonical = CurrentDirectory.path;
    return true;
  }
  std::string walk;
  if (path == "..") {
    if (CurrentDirectory.path == "\\") {
      *cluster = ROOT_DIR_CLUSTER;
      if (canonical) *canonical = "\\";
      return true;
    }
    walk = ParentOfCurrent();
  } else {
    walk = path;
    if (walk.find(':') != std::string::npos) {
      if (!StartsWithSys(walk)) return false;
      walk.erase(0, 4);
      if (walk.find(':') != std::string::npos) return false;
    }
    // What follows "SYS:" may be relative as well: with "\docs" current, "SYS:old" becomes
    // "\docs\old", and "SYS:" alone stays in the current directory.
    if (walk.empty() || walk[0] != '\\') {
      const std::string& here = CurrentDirectory.path;
      walk = here + (!here.empty() && here.back() == '\\' ? "" : "\\") + walk;
      // Joined paths are held to the same limit as typed ones; never cut them.
      if (walk.size() > kMaxPathLength) return false;
    }
  }
  uint16_t found = ROOT_DIR_CLUSTER;
  if (!WalkComponents(walk, &found)) return false;
  bool any_component = walk.find_first_not_of('\\') != std::string::npos;
  *cluster = found;
  // A path of backslashes alone, such as "\\", is reported as the single "\" of the root.
  if (canonical) *canonical = any_component ? LowerAscii(walk) : "\\";
  return true;
}

// On success an empty file may already stand under the name, and removing it is left to the
// caller. The counter moves only past names already taken, so a name can be reused once its file
// is gone.
int MakeTempFileName(std::string* path) {
  for (unsigned tries = 0; tries < 1000; ++tries) {
    std::string name = StrFormat(".\\%s.%03u", "sysvolsh", temp_counter);
    // Made here, exclusively: whatever else has the name, a link above all, is passed by.
    // A folder that takes no file gives the name all the same, and the copy reports it.
    int error = 0;
    int fd = platform::CreateExclusive(HostPath(name), &error);
    if (fd >= 0 || error != EEXIST) {
      platform::CloseFile(fd);
      *path = name;
      return 0;
    }
    // Wrapping at 1000 keeps the number to three digits, and 1000 tries visit each number once.
    temp_counter = (temp_counter + 1) % 1000;
  }
  return UNABLE_TO_CREATE_LOCAL_TEMP_FILE;
}

void ResetTempFileCounter() { temp_counter = 0; }
