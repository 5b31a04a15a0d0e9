/*
 * Turns DOS file names into Linux paths and does file work on the result. A name is first split as
 * text into a base and folded components, then resolved against the disk, where letter case is
 * corrected one component at a time; the test for staying in the working directory needs only the
 * first half. Nothing is cached, so a later call sees the drive root and the folders as they are
 * then. Operations that delete, create or open store errno as the last error when they fail.
 */
#include "platform/files.h"

#include "platform/posix_io.h"
#include "platform/system.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// lstat does not follow a link, so a dangling link counts as existing and Resolve keeps its name
// instead of looking for another case.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  if (base.back() == '/') return base + name;
  return base + "/" + name;
}

// The one entry of folder that equals name without regard to case, or name
// itself when there is none or more than one.
std::string MatchCase(const std::string& folder, const std::string& name) {
  if (name == "..") return name;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return name;
  std::string match;
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      match = entry->d_name;
      ++count;
    }
  }
  closedir(dir);
  // With entries "Up" and "UP", a request for "up" counts two and comes back as "up", since
  // neither entry is the better match.
  return count == 1 ? match : name;
}

struct Split {
  std::string base;                 // "" for a relative path
  std::vector<std::string> parts;   // folded components below base
  bool climbsOut = false;           // a relative path went above "."
};

// Folds the text without asking whether a component exists. "UP\..\..\x" pushes UP, pops it, then
// keeps ".." and sets climbsOut, leaving the parts ".." and "x". The flag is not cleared again, so
// a path that climbs out and comes back still counts as climbing.
Split SplitDosPath(std::string_view dosPath) {
  std::string path(dosPath);
  // Has to be read before the loop below changes the backslashes: afterwards "\UP" (drive root)
  // and "/UP" (Linux root) would look the same.
  bool rootRelative = !path.empty() && path[0] == '\\';
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  Split split;
  size_t start = 0;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    split.base = DriveRoot();
    start = 2;
  } else if (rootRelative) {
    split.base = DriveRoot();
  } else if (!path.empty() && path[0] == '/') {
    split.base = "/";
  }
  bool relative = split.base.empty();
  size_t pos = start;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!split.parts.empty() && split.parts.back() != "..") {
        split.parts.pop_back();
      } else if (relative) {
        split.parts.push_back(part);
        split.climbsOut = true;
      }  // at the drive root ".." stays at the root, as in DOS
      continue;
    }
    split.parts.push_back(part);
  }
  return split;
}

// Goes from the base down, so that each lookup runs in a folder whose case is already settled:
// with only "up" on disk, "UP\NEW.TXT" becomes "up/NEW.TXT".
std::string Resolve(const Split& split) {
  std::string path = split.base;
  bool matching = true;
  for (const std::string& part : split.parts) {
    std::string exact = Join(path, part);
    if (matching && !Exists(exact)) {
      std::string found = MatchCase(path, part);
      if (found == part) matching = false;  // nothing below a missing folder exists
      exact = Join(path, found);
    }
    path = exact;
  }
  return path.empty() ? std::string(".") : path;
}

}  // namespace

std::string DriveRoot() {
  // A variable that is set but empty counts as unset, and the file is tried next.
  if (const char* env = std::getenv("DRIVE_ROOT"); env != nullptr && *env != '\0') {
    return env;
  }
  std::FILE* f = std::fopen("drive.root", "r");
  if (f != nullptr) {
    char line[4096];
    std::string root;
    if (std::fgets(line, sizeof line, f) != nullptr) root = line;
    std::fclose(f);
    while (!root.empty() && (root.back() == '\n' || root.back() == '\r')) root.pop_back();
    if (!root.empty()) return root;
  }
  return "/";
}

std::string MapDosPath(std::string_view dosPath) { return Resolve(SplitDosPath(dosPath)); }

std::optional<std::string> MapContainedPath(std::string_view dosPath) {
  Split split = SplitDosPath(dosPath);
  if (split.climbsOut) return std::nullopt;
  return Resolve(split);
}

bool StaysInWorkingDirectory(std::string_view dosPath) {
  Split split = SplitDosPath(dosPath);
  return split.base.empty() && !split.climbsOut;
}

bool PathExists(std::string_view dosPath) { return Exists(MapDosPath(dosPath)); }

bool IsDirectory(std::string_view dosPath) {
  struct stat st;
  // stat, unlike the lstat in Exists, follows links, so a link to a directory counts as a
  // directory.
  return stat(MapDosPath(dosPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteLocalFile(std::string_view dosPath) {
  if (unlink(MapDosPath(dosPath).c_str()) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool CreateLocalDirectory(std::string_view dosPath) {
  if (mkdir(MapDosPath(dosPath).c_str(), 0777) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

std::optional<std::string> CreateTempFile(std::string_view dir, std::string_view prefix) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string folder = MapDosPath(dir);
  std::string shortPrefix(prefix.substr(0, 3));
  // Only a starting point, mixed from time and process id to make clashes rarer; the loop then
  // tries the 16-bit numbers in turn, wrapping from FFFF to 0.
  unsigned unique = static_cast<unsigned>(std::time(nullptr) ^ getpid()) & 0xFFFF;
  for (unsigned attempt = 0; attempt < 0x10000; ++attempt, unique = (unique + 1) & 0xFFFF) {
    if (unique == 0) continue;  // 0 would ask Windows for a name it does not create
    std::string name = shortPrefix;
    for (int shift = 12; shift >= 0; shift -= 4) name += kHex[(unique >> shift) & 0xF];
    name += ".TMP";
    // O_EXCL makes the test and the creation one step: a name that another process takes first
    // fails with EEXIST instead of being shared.
    int fd = open(Join(folder, name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      std::string dosDir(dir);
      // "C:" gets no backslash, as "C:" + name already maps to the drive root; an empty dir stays
      // empty, which gives a name in the working directory.
      if (!dosDir.empty() && dosDir.back() != '\\' && dosDir.back() != ':') dosDir += '\\';
      return dosDir + name;
    }
    // Only a taken name is worth another try; a missing or read-only folder would refuse the
    // others too.
    if (errno != EEXIST) break;
  }
  SetLastErrorFromErrno();
  return std::nullopt;
}

std::FILE* OpenLocalStream(std::string_view dosPath, const char* mode) {
  std::FILE* file = std::fopen(MapDosPath(dosPath).c_str(), mode);
  if (file == nullptr) SetLastErrorFromErrno();
  return file;
}

BinaryFile::~BinaryFile() { Close(); }

bool BinaryFile::OpenRead(std::string_view dosPath) {
  Close();
  fd_ = open(MapDosPath(dosPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

std::optional<uint64_t> BinaryFile::Size() const {
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  return static_cast<uint64_t>(st.st_size);
}

std::optional<size_t> BinaryFile::Read(std::span<char> buffer) {
  return ReadFully(fd_, buffer);
}

bool BinaryFile::Rewind() {
  if (lseek(fd_, 0, SEEK_SET) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool BinaryFile::Close() {
  if (fd_ < 0) return true;
  int rc = close(fd_);
  // Forgotten whatever close returned: closing the same number again could hit a file opened
  // since.
  fd_ = -1;
  if (rc != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace platform
