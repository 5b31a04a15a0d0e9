// Local names as DOS compares them: the wildcard match and the order of folder listings.
#include <strings.h>

#include <cctype>

#include "platform/platform.h"

namespace platform {

namespace {

// '*' matches any run, '?' any one character; letters compare without case.
bool GlobMatch(const char* text, const char* pattern) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text) {
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == '?' ||
               std::tolower(static_cast<unsigned char>(*pattern)) == std::tolower(static_cast<unsigned char>(*text))) {
      ++pattern;
      ++text;
    } else if (star) {
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

}  // namespace

bool MatchesDosWildcard(const std::string& name, const std::string& pattern) {
  size_t pattern_dot = pattern.rfind('.');
  if (pattern_dot == std::string::npos) return GlobMatch(name.c_str(), pattern.c_str());
  size_t name_dot = name.rfind('.');
  std::string base = name_dot == std::string::npos ? name : name.substr(0, name_dot);
  std::string extension = name_dot == std::string::npos ? std::string() : name.substr(name_dot + 1);
  return GlobMatch(base.c_str(), pattern.substr(0, pattern_dot).c_str()) &&
         GlobMatch(extension.c_str(), pattern.substr(pattern_dot + 1).c_str());
}

bool LocalNameBefore(const std::string& a, const std::string& b) {
  int order = ::strcasecmp(a.c_str(), b.c_str());
  return order != 0 ? order < 0 : a < b;
}

}  // namespace platform
