// The shell's own environment: a copy of the process environment taken at start, changed
// only locally, and the %name% expansion of command lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Room for entries, their terminators and the final zero byte.
constexpr size_t kEnvironmentRoom = 20480;

class LocalEnvironment {
 public:
  struct Entry {
    std::string name;
    std::string value;
  };

  // Copies NAME=value entries (a null-terminated list, the process environment) into it.
  // 0, or UNABLE_TO_ADD_ITEM_TO_LOCAL_ENV when an entry does not fit.
  int EnvInitLocalEnvironment(char** entries);

  // The value of NAME (compared in upper case), or none.
  std::optional<std::string> EnvGetValue(const std::string& name) const;
  // Stores "NAME=value" (trimmed, name upper-cased); an empty value removes NAME.
  // 0, or -1 when there is no room (NAME is then gone).
  int EnvPutValue(const std::string& text);

  // Replaces %name% references in place; "%%" gives "%". The result is cut to size - 1.
  void ExpandVariables(std::string& line, size_t size) const;

  // In the order they were put.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  size_t bytes_in_use_ = 0;  // NAME=value plus terminator, per entry
};
