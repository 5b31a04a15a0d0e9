#include "base/environment.h"

#include "base/error_codes.h"
#include "base/text.h"

namespace {

constexpr size_t kWorkArea = 1024;

std::string Trim(std::string s) {
  TrimBlanks(s);
  return s;
}

}  // namespace

int LocalEnvironment::EnvInitLocalEnvironment(char** list) {
  for (char** p = list; p && *p; ++p) {
    std::string entry = *p;
    // Longer entries do not fit the work area of a put; they are left out, not cut.
    if (entry.size() >= kWorkArea) continue;
    if (EnvPutValue(entry) != 0) return UNABLE_TO_ADD_ITEM_TO_LOCAL_ENV;
  }
  return 0;
}

std::optional<std::string> LocalEnvironment::EnvGetValue(const std::string& name) const {
  std::string key = UpperAscii(name.substr(0, kWorkArea - 1));
  for (const Entry& e : entries_) {
    if (e.name == key) return e.value;
  }
  return std::nullopt;
}

int LocalEnvironment::EnvPutValue(const std::string& text) {
  size_t eq = text.find('=');
  std::string name = UpperAscii(Trim(text.substr(0, eq)));
  std::string value = eq == std::string::npos ? "" : Trim(text.substr(eq + 1));
  for (size_t i = 0; i < entries_.size();) {
    if (entries_[i].name == name) {
      bytes_in_use_ -= entries_[i].name.size() + entries_[i].value.size() + 2;
      entries_.erase(entries_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  if (value.empty()) return 0;
  if (kEnvironmentRoom - bytes_in_use_ < name.size() + value.size() + 3) return -1;
  bytes_in_use_ += name.size() + value.size() + 2;
  entries_.push_back({name, value});
  return 0;
}

void LocalEnvironment::ExpandVariables(std::string& line, size_t size) const {
  constexpr size_t kWorkCopy = 4095;
  std::string work = line.substr(0, kWorkCopy);
  size_t pos = 0;
  for (;;) {
    size_t open = work.find('%', pos);
    if (open == std::string::npos) break;
    size_t close = work.find('%', open + 1);
    if (close == std::string::npos) break;
    if (close == open + 1) {
      work.erase(open, 1);
      pos = open + 1;
      continue;
    }
    std::string name = work.substr(open + 1, close - open - 1);
    std::optional<std::string> value;
    if (name.size() <= 255) value = EnvGetValue(name);
    if (!value) {
      pos = close + 1;
      continue;
    }
    work.replace(open, close - open + 1, *value);
    pos = open + value->size();
    if (work.size() > kWorkCopy) work.resize(kWorkCopy);
  }
  if (size > 0 && work.size() > size - 1) work.resize(size - 1);
  line = work;
}
