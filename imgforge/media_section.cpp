/*
 * Turns one section of the configuration file into a MediaSection and expands the version in a
 * label. ReadMediaSection asks for one key at a time through Lookup, which opens and scans the
 * file anew for each, so the order of keys in the file does not matter to it. The Parse functions
 * check the text and return a Failure that ends the reading at once. What was stored in the output
 * before such a failure stays there.
 */
#include "media_section.h"

#include "app/config_file.h"
#include "command_line.h"
#include "platform/files.h"  // vxmp's text files and DOS paths

#include <strings.h>
#include <utility>
#include <vector>

namespace imgforge {

namespace {

// One value of the section; nothing when the key is missing. A line
// "Key =" without a value counts as missing.
std::optional<std::string> Lookup(const std::string& file, const std::string& section, const char* key,
                                  bool* opened) {
  ::platform::TextFile text;
  *opened = text.OpenRead(file);
  // *opened tells an unreadable file from a missing key, since both return nothing.
  if (!*opened) return std::nullopt;
  std::vector<char> line(app::kConfigLineBuffer);
  std::string value;
  app::ConfigQuery query;
  query.section = section;
  query.key = key;
  query.value = &value;
  query.valueSize = app::kConfigLineBuffer;
  bool found = app::ScanConfigFile(text, line, query);
  if (!found || value.empty()) return std::nullopt;
  return value;
}

// Looks for the bracketed header itself as the key, with no section set and no place for a value.
// This tells a missing section from one that merely lacks a key.
bool SectionExists(const std::string& file, const std::string& section) {
  ::platform::TextFile text;
  if (!text.OpenRead(file)) return false;
  std::vector<char> line(app::kConfigLineBuffer);
  app::ConfigQuery query;
  query.key = section;
  return app::ScanConfigFile(text, line, query);
}

Failure ParseSectors(const std::string& text, const std::string& section, uint32_t* sectors) {
  // The tests run left to right, so std::stoull sees at most ten digits and cannot overflow. text
  // must not be empty, which Lookup ensures; "0" and "000" are refused.
  if (text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos || std::stoull(text) == 0) {
    return Fail(ERROR_IN_COMMAND_LINE, "Sectors = " + text + " in " + section + " is no number of sectors");
  }
  // Ten digits reach 9,999,999,999, more than 32 bits hold, so the value stays 64 bits wide until
  // the limit has been checked.
  uint64_t value = std::stoull(text);
  if (value > kMaxHardDiskSectors) {
    return Fail(IMAGE_TOO_LARGE, "Sectors = " + text + " in " + section + " is more than the " +
                                     std::to_string(kMaxHardDiskSectors) + " sectors a FAT16 image can have");
  }
  *sectors = static_cast<uint32_t>(value);
  return {};
}

Failure ParseYesNo(const std::string& text, const std::string& section, const char* key, bool* value) {
  if (strcasecmp(text.c_str(), "yes") != 0 && strcasecmp(text.c_str(), "no") != 0) {
    return Fail(ERROR_IN_COMMAND_LINE, std::string(key) + " = " + text + " in " + section + " is neither Yes nor No");
  }
  *value = strcasecmp(text.c_str(), "yes") == 0;
  return {};
}

// Compares without regard to case and takes whole words only: "YES" matches, "y" does not. *value
// is untouched on failure.
Failure ParseSerialCopy(const std::string& text, const std::string& section, SerialCopy* value) {
  static constexpr std::pair<const char*, SerialCopy> kValues[] = {
      {"auto", SerialCopy::Auto}, {"yes", SerialCopy::Yes}, {"no", SerialCopy::No}};
  for (const auto& [name, copy] : kValues) {
    if (strcasecmp(text.c_str(), name) == 0) {
      *value = copy;
      return {};
    }
  }
  return Fail(ERROR_IN_COMMAND_LINE, "SerialCopy = " + text + " in " + section + " is neither Auto, Yes nor No");
}

// A path as media.cfg gives it (DOS or Linux form): relative ones lie in the folder of
// media.cfg.
std::string ConfigPath(const std::string& folder, const std::string& path) {
  // path must not be empty, as Lookup ensures. Any second character ":" counts as a drive, so
  // "C:key.pem" is absolute too; "keys/a.pem" with the folder "/pkg" becomes "/pkg/keys/a.pem"
  // before the mapping.
  bool absolute = path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':');
  return ::platform::MapDosPath(absolute ? path : folder + "/" + path);
}

Failure ReadSigning(const std::string& file, const std::string& section, const std::string& folder,
                    std::optional<Signing>* signing) {
  bool opened = false;
  std::optional<std::string> key = Lookup(file, section, "SigningKey", &opened);
  std::optional<std::string> certificate = Lookup(file, section, "SigningCertificate", &opened);
  // Neither key is a valid choice: *signing stays empty and the medium is not signed. The files
  // themselves are not opened here, only their paths are built.
  if (!key && !certificate) return {};
  if (!key || !certificate) {
    return Fail(ERROR_IN_COMMAND_LINE, section + " names a " + (key ? "SigningKey without a SigningCertificate" :
                                                                      "SigningCertificate without a SigningKey"));
  }
  *signing = Signing{ConfigPath(folder, *key), ConfigPath(folder, *certificate)};
  return {};
}

}  // namespace

Failure ReadMediaSection(const std::string& configFile, const std::string& kind, MediaSection* out) {
  *out = MediaSection{};
  std::string file = ::platform::MapDosPath(configFile);
  std::string section = "[" + kind + "]";
  bool opened = false;
  // Source is looked up first because this call also shows whether the file opens. Its absence is
  // reported last, after the file and the section, so that the message names the outermost cause.
  std::optional<std::string> source = Lookup(file, section, "Source", &opened);
  if (!opened) return Fail(ROOT_DIRECTORY_NOT_FOUND, "cannot read " + configFile);
  if (!SectionExists(file, section)) return Fail(ROOT_DIRECTORY_NOT_FOUND, configFile + " has no section " + section);
  if (!source) return Fail(ROOT_DIRECTORY_NOT_FOUND, section + " of " + configFile + " names no Source");
  out->source = *source;
  // The folder of media.cfg: MapDosPath gives the system's separators, "\" on Windows
  // and "/" on Linux (where it leaves no "\").
  size_t slash = file.find_last_of("/\\");
  // "/a/media.cfg" gives "/a", "/media.cfg" gives "/" and a bare "media.cfg" gives ".".
  out->packageFolder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  // A missing key leaves the default that the reset at the top put in place, here "%v"; Uefi below
  // works the same way.
  if (std::optional<std::string> label = Lookup(file, section, "Label", &opened)) out->label = *label;
  out->boot = Lookup(file, section, "Boot", &opened);
  if (std::optional<std::string> sectors = Lookup(file, section, "Sectors", &opened)) {
    uint32_t value = 0;
    if (Failure f = ParseSectors(*sectors, section, &value)) return f;
    out->sectors = value;
  }
  if (std::optional<std::string> uefi = Lookup(file, section, "Uefi", &opened)) {
    if (Failure f = ParseYesNo(*uefi, section, "Uefi", &out->uefi)) return f;
  }
  if (std::optional<std::string> copy = Lookup(file, section, "SerialCopy", &opened)) {
    // The optional needs a value before ParseSerialCopy can write through a pointer into it.
    out->serialCopy.emplace();
    if (Failure f = ParseSerialCopy(*copy, section, &*out->serialCopy)) return f;
  }
  // This must come after packageFolder is set, since relative key paths are joined to it.
  return ReadSigning(file, section, out->packageFolder, &out->signing);
}

// One pass from left to right: "  DOS %v" with version "1.2" gives "DOS 1.2". The inserted version
// is not scanned again, so a "%v" inside it stays as it is.
std::string ExpandLabel(const std::string& label, const std::string& version) {
  std::string text;
  for (size_t i = 0; i < label.size(); ++i) {
    // compare stops at the end of label, so a lone "%" there matches nothing and is copied.
    if (label.compare(i, 2, "%v") == 0 || label.compare(i, 2, "%V") == 0) {
      text += version;
      ++i;
    } else {
      text += label[i];
    }
  }
  // Trimming follows the expansion, so blanks that version brings to the front go too; a text of
  // blanks alone becomes empty.
  size_t first = text.find_first_not_of(" \t");
  return first == std::string::npos ? "" : text.substr(first);
}

}  // namespace imgforge
