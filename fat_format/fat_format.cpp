/*
 * Converts names and times to the bytes a FAT directory entry stores, turns stored name bytes back
 * into text, and classifies name characters. The functions keep no state between calls, and none
 * reports an error: long names are cut and years out of range are clamped.
 */
#include "fat_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace fatfmt {

// Rotates the sum right by one bit, then adds the next byte modulo 256, so byte order matters:
// 0x41 rotates to 0xA0, and adding 0x42 gives 0xE2.
uint8_t LongNameChecksum(const uint8_t* name11) {
  uint8_t sum = 0;
  for (unsigned i = 0; i < kNameBytes; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  return sum;
}

DosStamp StampOf(const std::tm& when) {
  // A year the 7-bit field cannot hold takes the field's nearest end, as the Linux FAT driver
  // and mtools do: wrapped, a file of 1975 would show 2103.
  if (when.tm_year < 80) return DosStamp{0x0021, 0x0000};
  if (when.tm_year > 207) return DosStamp{0xFF9F, 0xBF7D};
  DosStamp stamp;
  // tm_year counts from 1900 and tm_mon from 0: 15 March 2024 packs as 44, 3, 15, which is 0x586F.
  stamp.date = static_cast<uint16_t>((static_cast<unsigned>(when.tm_year - 80) << 9) |
                                     (static_cast<unsigned>(when.tm_mon + 1) << 5) | static_cast<unsigned>(when.tm_mday));
  stamp.time = static_cast<uint16_t>((static_cast<unsigned>(when.tm_hour) << 11) |
                                     (static_cast<unsigned>(when.tm_min) << 5) | static_cast<unsigned>(when.tm_sec / 2));
  return stamp;
}

ShortNameBytes PadShortName(const std::string& name, const std::string& extension) {
  ShortNameBytes bytes;
  bytes.fill(' ');
  std::memcpy(bytes.data(), name.data(), std::min<size_t>(name.size(), 8));
  std::memcpy(bytes.data() + 8, extension.data(), std::min<size_t>(extension.size(), 3));
  return bytes;
}

std::string DisplayName(const char* name11) {
  std::string base(name11, 8), extension(name11 + 8, 3);
  // For an all-blank part npos + 1 wraps to 0 and everything is erased.
  base.erase(base.find_last_not_of(' ') + 1);
  extension.erase(extension.find_last_not_of(' ') + 1);
  return extension.empty() ? base : base + "." + extension;
}

namespace {

constexpr std::array<bool, 256> kShortNameSpecial = [] {
  std::array<bool, 256> special{};
  for (char c : std::string_view("!#$%&'()-@^_`{}~")) special[static_cast<uint8_t>(c)] = true;
  return special;
}();

}  // namespace

bool IsShortNameSpecial(char c) { return kShortNameSpecial[static_cast<uint8_t>(c)]; }

bool IsForbiddenInName(char c) {
  // Unsigned, so that bytes from 0x80 up do not compare as negative and pass for control bytes.
  const unsigned char b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F || std::strchr("\"*/:<>?\\|", c) != nullptr;
}

}  // namespace fatfmt
