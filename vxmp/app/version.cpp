#include "app/version.h"

#include <strings.h>

namespace app {

namespace {

constexpr char kVersionBlock[] =
    "\\\0" "3.2.2.0\0"
    "\\StringFileInfo\\040904e4\\FileVersion\0" "3.2.2\0"
    "\\StringFileInfo\\040904e4\\ProductVersion\0" "3.2.2\0"
    "\\StringFileInfo\\040904e4\\FileDescription\0" "Mediquill\0";

// The zero-ended text at pos, or nothing when the block ends before its zero.
std::optional<std::string_view> TextAt(std::string_view block, size_t& pos) {
  size_t end = block.find('\0', pos);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view text = block.substr(pos, end - pos);
  pos = end + 1;
  return text;
}

}  // namespace

std::string_view VersionResource() { return {kVersionBlock, sizeof kVersionBlock - 1}; }

std::optional<std::string_view> QueryVersionValue(std::span<const char> block, std::string_view subBlock) {
  std::string_view bytes(block.data(), block.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    std::optional<std::string_view> path = TextAt(bytes, pos);
    std::optional<std::string_view> value = path ? TextAt(bytes, pos) : std::nullopt;
    if (!value) return std::nullopt;
    // Windows compares the query path without regard to case.
    if (path->size() == subBlock.size() && strncasecmp(path->data(), subBlock.data(), subBlock.size()) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace app
