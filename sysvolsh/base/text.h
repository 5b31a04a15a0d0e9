// Text helpers every layer uses: printf into a string, the shell's number forms and ASCII
// case and blanks.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// printf into a std::string (never cut).
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VStrFormat(const char* format, va_list args);

// 1234567 -> "1,234,567"; values from 1,000,000,000 keep the millions as one group.
std::string FormatThousands(uint32_t value);
// Appends the value in decimal with at least `digits` digits, zeros in front: what "%0*u"
// prints, for output made entry by entry (a long listing) without the cost of a format.
void AppendDecimal(std::string& text, uint32_t value, unsigned digits);

// ASCII upper and lower case; bytes from 0x80 stay as they are.
std::string UpperAscii(std::string text);
std::string LowerAscii(std::string text);
// Drops leading, then trailing blanks, tabs, carriage returns and line feeds.
void TrimBlanks(std::string& text);

// The leading decimal number of a text, like atoi (sign honoured, 0 without digits),
// saturated to +-INT_MAX so that its absolute value always exists.
int LeadingNumber(const std::string& text);
