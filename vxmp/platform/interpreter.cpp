#include "platform/interpreter.h"

#include "platform/files.h"
#include "platform/local_fs.h"
#include "platform/system.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <strings.h>

namespace platform {

namespace {

// The sizes are compared first, so strncasecmp stays inside both views, which need not end in a
// null byte.
bool Equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A slash starts a switch whatever follows, so "/tmp" is read as switch t and not as a path. A
// dash does so only in a two-character word: "-Q" is a switch, "-old.txt" a name.
bool IsSwitch(const std::string& word) {
  return word.size() >= 2 && (word[0] == '/' || (word[0] == '-' && word.size() == 2));
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of(kPathSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Parent(const std::string& path) {
  size_t slash = path.find_last_of(kPathSeparators);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

// A link (a reparse point) in a path's last place is never followed: it is
// neither a folder nor a file here, and no copy reads or writes through it.
bool IsDir(const std::string& path) { return EntryOf(path).kind == EntryKind::kFolder; }

bool IsFile(const std::string& path) { return EntryOf(path).kind == EntryKind::kFile; }

// Regular files of folder whose names match pattern, in name order.
std::vector<std::string> MatchingFiles(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  for (const std::string& name : FolderNames(folder)) {
    if (MatchDosWildcard(pattern, name) && IsFile(folder + "/" + name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (std::string& n : names) n = folder + "/" + n;
  return names;
}

// The folders in folder, in name order.
std::vector<std::string> Subfolders(const std::string& folder) {
  std::vector<std::string> dirs;
  for (const std::string& name : FolderNames(folder)) {
    std::string path = folder + "/" + name;
    if (IsDir(path)) dirs.push_back(path);
  }
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

// The files a COPY source names: a folder's files, a wildcard's matches, or
// one existing file.
std::vector<std::string> ExpandSource(std::string_view dos) {
  std::optional<std::string> path = MapContainedPath(dos);
  if (!path) return {};
  if (IsDir(*path)) return MatchingFiles(*path, "*");
  std::string base = BaseName(*path);
  if (HasWildcard(base)) return MatchingFiles(Parent(*path), base);
  if (IsFile(*path)) return {*path};
  return {};
}

bool AppendFile(LocalFile& out, const std::string& source) {
  LocalFile in;
  if (!in.Open(source, LocalFile::kRead | LocalFile::kNoFollow)) return false;
  std::array<char, 65536> buffer;
  for (;;) {
    std::optional<size_t> n = in.Read(buffer);
    if (!n) return false;
    if (*n == 0) return true;
    if (!out.Write(std::span<const char>(buffer.data(), *n))) return false;
  }
}

// Writes the sources one after the other into target (appending when asked).
// Returns how many sources were written.
int WriteFiles(const std::string& target, const std::vector<std::string>& sources, bool append) {
  LocalFile out;
  unsigned flags = LocalFile::kWrite | LocalFile::kCreate | LocalFile::kNoFollow |
                   (append ? LocalFile::kAppend : LocalFile::kTruncate);
  if (!out.Open(target, flags)) return 0;
  int written = 0;
  for (const std::string& s : sources) {
    if (AppendFile(out, s)) ++written;
  }
  if (!out.Close()) return 0;
  return written;
}

// One file to one file, keeping the source's modification time as COPY does.
bool CopyOne(const std::string& source, const std::string& target) {
  if (SameFile(source, target)) return false;  // "cannot be copied onto itself"
  if (WriteFiles(target, {source}, false) != 1) return false;
  CopyFileTimes(source, target);
  return true;
}

int Copy(const std::vector<std::string>& args) {
  if (args.empty()) return 1;
  std::vector<std::string> sourceTexts;
  // Empty pieces are dropped, so "a++b" and "+a+b" both give a and b.
  for (size_t start = 0;;) {
    size_t plus = args[0].find('+', start);
    std::string piece = args[0].substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (!piece.empty()) sourceTexts.push_back(piece);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  if (sourceTexts.empty()) return 1;
  std::string targetText = args.size() > 1 ? args[1] : ".";
  std::optional<std::string> target = MapContainedPath(targetText);
  if (!target) return 1;
  // A trailing slash or backslash demands a folder; without this test a missing "out\" would be
  // created as a plain file.
  bool namesFolder = (!targetText.empty() && (targetText.back() == '\\' || targetText.back() == '/')) ||
                     IsDir(*target);
  if (namesFolder && !IsDir(*target)) return 1;

  std::vector<std::string> files;
  for (const std::string& text : sourceTexts) {
    for (std::string& f : ExpandSource(text)) files.push_back(std::move(f));
  }
  if (files.empty()) return 1;

  int copied = 0;
  // One source text into a folder copies file by file under the same names; several texts joined
  // by a plus make one file, even when the target is a folder.
  if (sourceTexts.size() == 1 && namesFolder) {
    for (const std::string& f : files) copied += CopyOne(f, *target + "/" + BaseName(f)) ? 1 : 0;
  } else if (files.size() == 1) {
    copied = CopyOne(files[0], namesFolder ? *target + "/" + BaseName(files[0]) : *target) ? 1 : 0;
  } else {
    // Joined into a folder, the result takes the first file's name: "a+b dir" writes dir/a.
    std::string out = namesFolder ? *target + "/" + BaseName(files[0]) : *target;
    // When the target is the first source, its content is already in place: "a+b a" skips a and
    // appends b, where truncating would lose a.
    bool append = SameFile(files[0], out);
    std::vector<std::string> rest;
    for (size_t i = append ? 1 : 0; i < files.size(); ++i) {
      if (!SameFile(files[i], out)) rest.push_back(files[i]);  // never read what is being written
    }
    if (!rest.empty()) copied = WriteFiles(out, rest, append);
  }
  return copied > 0 ? 0 : 1;
}

void DeleteMatching(const std::string& folder, const std::string& pattern, bool force, bool recurse) {
  for (const std::string& f : MatchingFiles(folder, pattern)) {
    if (force || !EntryOf(f).readOnly) RemoveFile(f);  // a read-only file needs /f
  }
  if (recurse) {
    for (const std::string& sub : Subfolders(folder)) DeleteMatching(sub, pattern, force, recurse);
  }
}

int Del(const std::vector<std::string>& args, bool force, bool recurse, bool quiet) {
  if (args.empty()) return 1;
  for (const std::string& text : args) {
    std::optional<std::string> path = MapContainedPath(text);
    if (!path) continue;
    std::string folder = *path;
    std::string pattern = "*";
    // A folder operand keeps the pattern "*" and so means its files; otherwise the last component
    // is the pattern, be it a wildcard or a plain name.
    if (!IsDir(*path)) {
      folder = Parent(*path);
      pattern = BaseName(*path);
    }
    bool everything = pattern == "*" || pattern == "*.*";
    if (everything && !quiet) continue;  // cmd would ask "Are you sure (Y/N)?" and get no answer
    DeleteMatching(folder, pattern, force, recurse);
  }
  return 0;
}

bool MakeFolders(const std::string& path) {
  if (IsDir(path)) return true;
  std::string parent = Parent(path);
  if (parent != path && !IsDir(parent) && !MakeFolders(parent)) return false;
  return MakeFolder(path) || IsDir(path);
}

int Md(const std::vector<std::string>& args) {
  if (args.empty()) return 1;
  int rc = 0;
  for (const std::string& text : args) {
    std::optional<std::string> path = MapContainedPath(text);
    if (!path || EntryOf(*path).kind != EntryKind::kMissing || !MakeFolders(*path)) rc = 1;
  }
  return rc;
}

}  // namespace

// Quotes may open and close inside a word: a"b c"d gives the one word ab cd. A pair of quotes
// alone gives an empty word, and an unclosed quote runs to the end of the line.
std::vector<std::string> SplitInterpreterWords(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string word;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == ' ' || c == '\t')) {
        break;
      } else {
        word += c;
      }
    }
    words.push_back(word);
  }
  return words;
}

bool MatchDosWildcard(std::string_view pattern, std::string_view name) {
  // For a name without a dot the ".*" is cut off, so "*.*" is tried as "*" and matches README.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    pattern.remove_suffix(2);
  }
  // Iterative '*' matching with one backtrack point.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' ||
                               std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                   std::tolower(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes behind it. With
      // "*ab" and "aab" the star first takes nothing, b fails against the second a, the star then
      // takes the first a, and "ab" fits.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over after the trailing stars needs characters the name lacks: "a?" does not
  // match "a".
  return p == pattern.size();
}

int RunInterpreter(std::string_view commandLine) {
  std::vector<std::string> words = SplitInterpreterWords(commandLine);
  if (words.empty()) return 1;
  std::vector<std::string> args;
  bool force = false, recurse = false, quiet = false;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (!IsSwitch(w)) {
      args.push_back(w);
      continue;
    }
    char s = static_cast<char>(std::tolower(static_cast<unsigned char>(w[1])));
    // Only the first letter after the sign is looked at, and letters other than f, s and q are
    // ignored.
    if (s == 'f') force = true;
    if (s == 's') recurse = true;
    if (s == 'q') quiet = true;
  }
  // "COPY a + b c": a plus that stands apart still joins the sources.
  for (size_t i = 0; i + 1 < args.size();) {
    // i stays put after a join, so the longer word is tested again: "a", "+", "b", "c" becomes
    // "a+", "b", "c" and then "a+b", "c".
    if ((!args[i].empty() && args[i].back() == '+') ||
        (!args[i + 1].empty() && args[i + 1].front() == '+')) {
      args[i] += args[i + 1];
      args.erase(args.begin() + static_cast<long>(i) + 1);
    } else {
      ++i;
    }
  }
  const std::string& verb = words[0];
  if (Equal(verb, "copy")) return Copy(args);
  if (Equal(verb, "del") || Equal(verb, "erase")) return Del(args, force, recurse, quiet);
  if (Equal(verb, "md") || Equal(verb, "mkdir")) return Md(args);
  return 1;
}

}  // namespace platform
