#include "base/text.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>

std::string VStrFormat(const char* format, va_list args) {
  // Most texts fit the first try; a longer one is formatted again at its full size.
  char first[512];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(first, sizeof first, format, copy);
  va_end(copy);
  if (n <= 0) return "";
  if (static_cast<size_t>(n) < sizeof first) return std::string(first, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string StrFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = VStrFormat(format, args);
  va_end(args);
  return s;
}

void AppendDecimal(std::string& text, uint32_t value, unsigned digits) {
  char out[10];
  char* at = out + sizeof out;
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const size_t n = static_cast<size_t>(out + sizeof out - at);
  if (digits > n) text.append(digits - n, '0');
  text.append(at, n);
}

// "%lu", "%lu,%03lu" or "%lu,%03lu,%03lu" by size.
std::string FormatThousands(uint32_t v) {
  std::string text;
  if (v < 1000) {
    AppendDecimal(text, v, 1);
  } else if (v < 1000000) {
    AppendDecimal(text, v / 1000, 1);
    text += ',';
    AppendDecimal(text, v % 1000, 3);
  } else {
    AppendDecimal(text, v / 1000000, 1);
    text += ',';
    AppendDecimal(text, (v % 1000000) / 1000, 3);
    text += ',';
    AppendDecimal(text, v % 1000, 3);
  }
  return text;
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void TrimBlanks(std::string& text) {
  size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  text.erase(0, first);
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
}

int LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    value = value * 10 + (text[i++] - '0');
    if (value > INT_MAX) value = INT_MAX;
  }
  return static_cast<int>(negative ? -value : value);
}
