// Windows only: text between the program's UTF-8 and the UTF-16 of the
// system's W calls.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring WideText(std::string_view utf8);
// Text that is no valid UTF-16 (an unpaired surrogate) becomes "?".
std::string Utf8Text(std::wstring_view wide);

}  // namespace platform
