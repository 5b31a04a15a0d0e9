/*
 * Turns DOS-form paths into paths of the host. A name is first split into a prefix and a rest with
 * forward slashes, where a drive letter is replaced by the configured root. The rest is then
 * joined either exactly as given or, when that name does not exist, component by component against
 * the real folder listings ignoring case. The root is looked up again for each path with a drive
 * letter, so a changed setting takes effect at the next call.
 */
#include "platform/local_path.h"

#include <strings.h>

#include <cctype>
#include <vector>

#include "platform/platform.h"

std::string DriveRoot() {
  bool defined = false;
  std::string root = platform::GetEnv("DRIVE_ROOT", &defined);
  // The file is a fallback for an unset or empty variable. A variable of blanks only still keeps
  // the file from being read, and then ends as "/".
  if (root.empty() && !platform::ReadFirstLine("drive.root", &root)) root.clear();
  while (!root.empty() && (root.back() == ' ' || root.back() == '\t')) root.pop_back();
  return root.empty() ? "/" : root;
}

namespace {

// The single entry of `folder` equal to `name` ignoring case; `name` when none or several.
std::string MatchCase(const std::string& folder, const std::string& name) {
  std::string here = folder.empty() ? "." : folder;
  // An exact name wins before any listing, so "readme" is found even beside "README".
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
  // With both "Readme" and "README" present, "readme" is ambiguous and stays as given rather than
  // picking one by listing order.
  return matches == 1 ? found : name;
}

}  // namespace

namespace {

// A DOS-form name with "/" for "\\" and the drive root for "X:": the prefix ("", "/" or the
// drive root with its "/") and the rest.
struct HostForm {
  std::string prefix;
  std::string path;
};

// With the root "/mnt/c", "C:\Dos\a.txt" becomes the prefix "/mnt/c/" and the path "Dos/a.txt".
// The letter itself is dropped, so every drive leads to the same root, and "C:a.txt" starts there
// too.
HostForm ToHostForm(const std::string& dos_path) {
  HostForm form{std::string(), dos_path};
  std::string& path = form.path;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    form.prefix = DriveRoot();
    path.erase(0, 2);
    if (form.prefix.back() != '/') form.prefix += '/';
    while (!path.empty() && path[0] == '/') path.erase(0, 1);
  } else if (!path.empty() && path[0] == '/') {
    form.prefix.push_back('/');
    path.erase(0, 1);
  }
  return form;
}

// The components as given, empty ones dropped; *any is false when there were none.
std::string JoinAsGiven(const HostForm& form, bool* any) {
  std::string joined = form.prefix;
  const std::string& path = form.path;
  *any = false;
  // Start may equal the size after a trailing slash; find then gives npos and the loop ends.
  // "a//b/" becomes "a/b/".
  for (size_t start = 0; start <= path.size();) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) {
      if (!joined.empty() && joined.back() != '/') joined += '/';
      joined.append(path, start, end - start);
      *any = true;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (*any && !path.empty() && path.back() == '/' && joined.back() != '/') joined += '/';
  return joined;
}

}  // namespace

std::string HostPathAsGiven(const std::string& dos_path) {
  HostForm form = ToHostForm(dos_path);
  bool any = false;
  std::string joined = JoinAsGiven(form, &any);
  if (!any) return form.prefix.empty() ? "." : form.prefix;
  return joined;
}

std::string HostPath(const std::string& dos_path) {
  HostForm form = ToHostForm(dos_path);
  const std::string& prefix = form.prefix;
  const std::string& path = form.path;
  // A name that exists as given needs no matching: the common case costs one lookup.
  bool any = false;
  std::string joined = JoinAsGiven(form, &any);
  if (any && platform::PathExists(joined)) return joined;
  std::string out = prefix;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) {
      // The folder to list is what has been built so far without its trailing slash, except that a
      // lone "/" must stay; an empty one makes MatchCase list the working folder.
      std::string folder = out.empty() ? "" : (out.size() > 1 && out.back() == '/' ? out.substr(0, out.size() - 1) : out);
      if (!out.empty() && out.back() != '/') out += '/';
      // Matched parts carry over into the next lookup. A part without a match stays as typed, so a
      // new file can still be named inside a folder whose case was corrected.
      out += MatchCase(folder, part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (out.empty()) return prefix.empty() ? "." : prefix;
  if (!path.empty() && path.back() == '/' && out.back() != '/') out += '/';
  return out;
}
