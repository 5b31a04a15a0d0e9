// The program's version resource: what the About box reads about the program
// itself. FileVersion and ProductVersion "3.2.2" and FileDescription
// "Mediquill" in the string table of language 0409, code page 04E4 (US
// English, Windows-1252); the fixed part carries 3.2.2.0.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace app {

// The resource as a block of bytes: one entry after another, each its query
// path ("\StringFileInfo\040904e4\FileVersion", "\" for the fixed part) and
// its value, both ended by a zero byte.
std::string_view VersionResource();

// VerQueryValue: the value stored under subBlock in a block of that form;
// nothing when the block has no such entry.
std::optional<std::string_view> QueryVersionValue(std::span<const char> block, std::string_view subBlock);

}  // namespace app
