// 8.3 names and volume labels as they stand in FAT directory entries. imgforge
// makes no short names of its own (no "~1" forms): a name of the source tree
// must already be a valid 8.3 name, which the medium then holds in upper case.
#pragma once

#include <optional>
#include <string>

#include "fat_format/fat_format.h"

namespace imgforge {

// The 11 bytes of a directory entry's name: 8 of name, 3 of extension,
// blank-padded.
using ShortName = fatfmt::ShortNameBytes;

// The entry form of name, or nothing when name is no 8.3 name: 1 to 8
// characters, optionally a dot and 1 to 3 more, each a letter, a digit or one
// of ! # $ % & ' ( ) - @ ^ _ ` { } ~ (no blank, no byte above 0x7F).
std::optional<ShortName> MakeShortName(const std::string& name);

// "NAME.EXT" (or "NAME") of an entry form.
std::string DisplayName(const ShortName& name);

// The volume label for text: upper case, every character that a label cannot
// hold replaced by "_", cut to 11 and blank-padded; all blanks when text is
// empty or blank (a volume without a label).
ShortName MakeVolumeLabel(const std::string& text);

}  // namespace imgforge
