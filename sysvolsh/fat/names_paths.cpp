/*
 * Takes DOS-form paths apart, joins them, checks them and turns their last component into the
 * padded 8.3 form that directory entries hold. The functions work on text alone, except
 * MakeTempFileName, which creates a file. The splitters for file and directory parts look only for
 * backslashes and colons, so a path with "/" has to go through NormalizeSlashes or a validator
 * first.
 */
#include "fat/names_paths.h"

#include <cerrno>
#include <cstring>

#include "base/error_codes.h"
#include "base/text.h"
#include "fat_format/fat_format.h"
#include "platform/local_path.h"
#include "platform/platform.h"

namespace {

// Eight characters, the dot and three more.
constexpr size_t kNamePartLength = 12;

// Forbidden in names; without wildcards "*" and "?" join them.
constexpr char kForbidden[] = "`!@#$%^&()+=|}{[]\";'<>/, ";
// sizeof counts the terminating zero, hence the minus one.
static_assert(sizeof kForbidden - 1 == 25, "the forbidden set has 25 characters");

// The slashes are changed in the caller's string, and stay changed when the name is refused. For
// the same reason the "/" in kForbidden never matches here. colon_index is the one position where
// a colon may stand.
Failure ValidateName(std::string& text, bool wildcards_allowed, size_t colon_index) {
  NormalizeSlashes(text);
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    if (colon != colon_index)
      return Fail(BAD_FILENAME_DRIVE_REFERENCE, StrFormat("Invalid Drive Reference: %s", text.c_str()));
    if (text.find(':', colon + 1) != std::string::npos)
      return Fail(BAD_FILENAME_DRIVE_REFERENCE, StrFormat("Unexpected Extra ':': %s", text.c_str()));
  }
  for (char c : text) {
    // strchr also finds the terminating zero of the set, so a zero byte in the text would count as
    // forbidden without the first test.
    bool forbidden = c != '\0' && std::strchr(kForbidden, c) != nullptr;
    if (!wildcards_allowed && (c == '*' || c == '?')) forbidden = true;
    if (forbidden)
      return Fail(BAD_FILENAME_DRIVE_REFERENCE,
                  StrFormat("Unexpected Character '%c' Encountered: %s", c, text.c_str()));
  }
  // A pass of its own, so a forbidden character anywhere is reported before an 8-bit one.
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80)
      return Fail(BAD_FILENAME_DRIVE_REFERENCE, StrFormat("Unexpected 8-bit Character Encountered: %s", text.c_str()));
  }
  return Failure{};
}

}  // namespace

void NormalizeSlashes(std::string& text) {
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
}

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// An empty directory leaves the name relative, and "C:" gets no backslash, which would turn the
// drive's current directory into its root. An empty name gives "DIR\", the form ListingDeletion
// uses to resolve the directory itself.
std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '\\' || directory.back() == ':') return directory + name;
  return directory + "\\" + name;
}

// The colon matters only when there is no backslash. Longer names are cut, not refused:
// "LONGFILENAME.TXT" becomes "LONGFILENAME".
std::string GetFileNamePart(const std::string& path) {
  size_t cut = path.rfind('\\');
  if (cut == std::string::npos) cut = path.rfind(':');
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  return name.substr(0, kNamePartLength);
}

std::string GetDirectoryPart(const std::string& path) {
  size_t backslash = path.rfind('\\');
  if (backslash != std::string::npos) {
    std::string dir = path.substr(0, backslash);
    if (dir.empty()) return "\\";
    // "C:\A.TXT" leaves "C:" after the cut; the backslash goes back on so that it still means the
    // root.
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

  // The base comes from the first 12 characters but the extension from the whole component, so
  // "LONGFILENAME.TXT" keeps "TXT" although its dot lies beyond the cut.
  std::string head = component.substr(0, kNamePartLength);
  size_t dot = head.rfind('.');
  std::string base = dot == std::string::npos ? head : head.substr(0, dot);
  size_t last_dot = component.rfind('.');
  std::string extension = last_dot == std::string::npos ? std::string() : component.substr(last_dot + 1, 3);

  const fatfmt::ShortNameBytes form = fatfmt::PadShortName(UpperAscii(base), UpperAscii(extension));
  ShortName result;
  result.name.assign(form.data(), 8);
  result.extension.assign(form.data() + 8, 3);
  return result;
}

bool IsStorableShortName(const ShortName& short_name) {
  std::string joined = short_name.Joined();
  // The size test must come first, as joined[0] is read next. A leading blank means an empty base,
  // and a first byte of kDeletedEntry would make the stored entry read as deleted.
  if (joined.size() != fatfmt::kNameBytes || joined[0] == ' ' || static_cast<uint8_t>(joined[0]) == fatfmt::kDeletedEntry)
    return false;
  // A dot inside either part would read as a separator.
  for (char c : joined) {
    if (fatfmt::IsForbiddenInName(c) || c == '.') return false;
  }
  return true;
}

Failure ValidatePartitionFileName(std::string& text, bool wildcards_allowed) {
  return ValidateName(text, wildcards_allowed, 3);
}

Failure ValidateLocalFileName(std::string& text, bool wildcards_allowed) { return ValidateName(text, wildcards_allowed, 1); }

// The counter belongs to the caller and must start below 1000 to give three digits. It moves on
// only past names that exist, wrapping from 999 to 000, so 1000 tries meet each name once. *path
// is set on success only.
Failure MakeTempFileName(unsigned& counter, std::string* path) {
  for (unsigned tries = 0; tries < 1000; ++tries) {
    std::string name = StrFormat(".\\%s.%03u", "sysvolsh", counter);
    // Made here, exclusively: whatever else has the name, a link above all, is passed by.
    // A folder that takes no file gives the name all the same, and the copy reports it.
    int error = 0;
    int fd = platform::CreateExclusive(HostPath(name), &error);
    if (fd >= 0 || error != EEXIST) {
      // The empty file stays behind, which keeps the name taken until the caller uses it.
      platform::CloseFile(fd);
      *path = name;
      return Failure{};
    }
    counter = (counter + 1) % 1000;
  }
  return Fail(UNABLE_TO_CREATE_LOCAL_TEMP_FILE,
              "Unable To Create Local Temp File: .\\sysvolsh.000 To .\\sysvolsh.999 All Exist");
}
