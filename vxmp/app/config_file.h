// The line rules of media.cfg and Version.txt, shared by vxmp's GetConfigValue
// and by the image tool imgforge, which reads its own sections of media.cfg
// with the same rules. No user interface and no state: the caller opens the
// file, supplies the line buffer and reports what went wrong.
#pragma once

#include "platform/files.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app {

// Line buffer size of the configuration files: at most 8191 characters are one
// line; the rest of a longer line is read as the next.
constexpr size_t kConfigLineBuffer = 8192;

// Gets the key part of each entry line after a header (modifiable); returns
// true to stop.
using LineCallback = std::function<bool(std::string& keyPart)>;

// What to look for; the fields mean what GetConfigValue's parameters mean
// (app/common.h).
struct ConfigQuery {
  std::optional<std::string_view> section;
  std::string_view key;
  bool prefixMatch = false;
  std::string* value = nullptr;
  size_t valueSize = 0;
  const LineCallback* callback = nullptr;
  bool continuation = false;
};

// Reads file from where it stands, line by line through line (at most
// line.size() - 1 characters a line), and answers query. Returns true when the
// key or header was found, whatever was copied.
bool ScanConfigFile(platform::TextFile& file, std::span<char> line, const ConfigQuery& query);

}  // namespace app
