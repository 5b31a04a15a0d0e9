// What the POSIX and the Win32 units of image_io share (image_io_common.cpp), and what
// each gives the shared part.
#pragma once

#include "platform/image_io.h"

#include <string>

namespace imgforge::platform {

// Closes an open file of the system and sets it to -1; each system's unit.
void CloseNative(NativeHandle& handle);

// The temporary files of an image: "." + its name + ".imgforge-" + 16 hex digits, beside
// the target (hidden on Linux) and named after it, so that the next run for that target
// finds one a killed run left.
std::string TemporaryPrefix(const std::string& name);
bool IsTemporaryOf(const std::string& entry, const std::string& name);
// A new such name, from the system's random bytes; the error of RandomBytes or 0.
int NewTemporaryName(const std::string& name, std::string* temporary);

}  // namespace imgforge::platform
