/*
 * Converts text to the fixed 11-byte fields of FAT entries. File names and labels share one
 * character test and one ASCII-only upper-casing, but differ on bad input: a file name is refused,
 * while a label is always made, with substitutes.
 */
#include "short_names.h"

#include "fat_format/fat_format.h"

namespace imgforge {

namespace {

bool IsNameCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return fatfmt::IsShortNameSpecial(c);
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool AllNameCharacters(const std::string& part) {
  for (char c : part) {
    if (!IsNameCharacter(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<ShortName> MakeShortName(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return std::nullopt;
  if (dot != std::string::npos && extension.empty()) return std::nullopt;  // "NAME." means "NAME" to DOS
  // Also refuses a second dot: "A.B.C" splits at the first one into "A" and "B.C", which passes
  // the length test.
  if (!AllNameCharacters(base) || !AllNameCharacters(extension)) return std::nullopt;
  ShortName entry;
  entry.fill(' ');
  // "data.c" becomes "DATA", four blanks, "C" and two blanks.
  for (size_t i = 0; i < base.size(); ++i) entry[i] = Upper(base[i]);
  for (size_t i = 0; i < extension.size(); ++i) entry[8 + i] = Upper(extension[i]);
  return entry;
}

std::string DisplayName(const ShortName& name) { return fatfmt::DisplayName(name.data()); }

ShortName MakeVolumeLabel(const std::string& text) {
  ShortName label;
  label.fill(' ');
  for (size_t i = 0; i < text.size() && i < label.size(); ++i) {
    char c = text[i];
    // "Boot disk.1" becomes "BOOT DISK_1".
    label[i] = c == ' ' || IsNameCharacter(c) ? Upper(c) : '_';
  }
  return label;
}

}  // namespace imgforge
