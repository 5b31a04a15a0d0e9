#include "platform/local_path.h"

#include <strings.h>

#include <cctype>
#include <vector>

#include "platform/platform.h"

std::string DriveRoot() {
  bool defined = false;
  std::string root = platform::GetEnv("DRIVE_ROOT", &defined);
  // An unset and an empty variable both lead to the file. The result is never empty, which
  // ToHostForm relies on when it looks at the last character.
  if (root.empty() && !platform::ReadFirstLine("drive.root", &root)) root.clear();
  while (!root.empty() && (root.back() == ' ' || root.back() == '\t')) root.pop_back();
  return root.empty() ? "/" : root;
}

namespace {

// The single entry of `folder` equal to `name` ignoring case; `name` when none or several.
std::string MatchCase(const std::string& folder, const std::string& name) {
  std::string here = folder.empty() ? "." : folder;
  if (name == "." || name == ".." || platform::PathExists(here + "/" + name)) return name;
  std::vector<std::string> entries;
  if (!platform::ListDirectory(here, &entries)) return name;
  std::string found;
  int matches = 0;
  for (const std::string& e : entries) {
    if (strcasecmp(e.c_str(), name.c_str()) == 0) {
      found = e;
      ++matches;
    }
  }
  // With both "Read.txt" and "READ.TXT" present, "read.txt" stays as given, so the listing order
  // never decides.
  return matches == 1 ? found : name;
}

}  // namespace

std::string HostPath(const std::string& dos_path) {
  std::string path = dos_path;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  std::string prefix;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    prefix = DriveRoot();
    path.erase(0, 2);
    if (prefix.back() != '/') prefix += '/';
    while (!path.empty() && path[0] == '/') path.erase(0, 1);
  } else if (!path.empty() && path[0] == '/') {
    prefix.push_back('/');
    path.erase(0, 1);
  }
  // A name that exists as given needs no matching: the common case costs one lookup.
  std::string joined = prefix;
  for (size_t start = 0; start <= path.size();) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) {
      if (!joined.empty() && joined.back() != '/') joined += '/';
      joined.append(path, start, end - start);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (joined != prefix && platform::PathExists(joined)) {
    if (!path.empty() && path.back() == '/' && joined.back() != '/') joined += '/';
    return joined;
  }
  std::string out = prefix;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) {
      std::string folder = out.empty() ? "" : (out.size() > 1 && out.back() == '/' ? out.substr(0, out.size() - 1) : out);
      if (!out.empty() && out.back() != '/') out += '/';
      out += MatchCase(folder, part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (out.empty()) return prefix.empty() ? "." : prefix;
  if (!path.empty() && path.back() == '/' && out.back() != '/') out += '/';
  return out;
}
