/*
 * Decides where the program puts its files on Linux and who owns them. EffectivePerson is the user
 * the process acts as; InvokingPerson is the user behind pkexec or sudo when the process is root.
 * IsInstalledFolder is the central test: offers, temporary images and logs stay in the working
 * directory unless it counts as installed, and otherwise go to a home, a private temporary folder
 * or a log folder. DeleteTempImageFile undoes CreateTempImageFile, including the folder made for
 * the image.
 */
#include "platform/places.h"

#include "platform/files.h"
#include "platform/system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr const char* kRootLogFolder = "/var/log/diagmedia";
constexpr std::string_view kPrivatePrefix = "diagmedia-";

struct PasswordEntry {
  std::string name, home;
  gid_t gid = 0;
};

std::optional<PasswordEntry> LookUpUser(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  // The entry's strings point into the local buffer, so they are copied out here.
  return PasswordEntry{entry.pw_name, entry.pw_dir != nullptr ? entry.pw_dir : "", entry.pw_gid};
}

std::optional<uid_t> UidFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  // strtoul would take leading blanks and a sign, so the first character must be a digit.
  if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text, &end, 10);
  // The largest value accepted is 4294967294; the next one is (uid_t)-1, which chown reads as
  // "leave the owner alone".
  if (errno != 0 || *end != '\0' || value > UINT_MAX - 1) return std::nullopt;
  return static_cast<uid_t>(value);
}

bool Under(const std::string& path, const std::string& folder) {
  // The slash check keeps "/usrlocal" from counting as under "/usr", while "/usr/share" does.
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string result(real);
  std::free(real);
  return result;
}

bool InGroup(const Person& person, gid_t group) {
  if (person.gid == group) return true;
  std::optional<PasswordEntry> entry = LookUpUser(person.uid);
  if (!entry) return false;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  // When the list does not fit, the call fails and puts the needed number in count, which sizes
  // the second try.
  if (getgrouplist(entry->name.c_str(), person.gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(entry->name.c_str(), person.gid, groups.data(), &count) < 0) return false;
  }
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<size_t>(i)] == group) return true;
  }
  return false;
}

// Whether the mode bits let person (not the program's own user) write into
// and through the folder.
bool ModeLetsWrite(const std::string& folder, const Person& person) {
  struct stat st;
  struct statvfs fs;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) return false;
  // Only the first matching class counts, as in the kernel: with mode 0577 the owner is refused
  // although others may write.
  mode_t need = S_IWOTH | S_IXOTH;
  if (st.st_uid == person.uid) {
    need = S_IWUSR | S_IXUSR;
  } else if (InGroup(person, st.st_gid)) {
    need = S_IWGRP | S_IXGRP;
  }
  return (st.st_mode & need) == need;
}

// Makes folder and its missing parents (with mode); true when it is then a
// folder of uid, reached without a link at its last place.
bool MakeOwnFolder(const std::string& folder, uid_t uid, mode_t mode) {
  // The search starts at 1 to pass over the leading slash; "/a/b/c" makes "/a" and "/a/b" here.
  // Failures of mkdir are ignored because a folder may already exist; the lstat at the end
  // decides.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    mkdir(folder.substr(0, slash).c_str(), mode);
  }
  mkdir(folder.c_str(), mode);
  struct stat st;
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

std::string LogFolder(const Person& person) {
  if (person.uid == 0) return kRootLogFolder;
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state == '/') return std::string(state) + "/diagmedia";
  if (person.home.empty()) return {};
  return person.home + "/.local/state/diagmedia";
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/image" gives "/" and "image" gives ".", so the result is never empty.
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Person EffectivePerson() {
  Person person;
  person.uid = geteuid();
  person.gid = getegid();
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    person.home = home;
  } else if (std::optional<PasswordEntry> entry = LookUpUser(person.uid)) {
    person.home = entry->home;
  }
  return person;
}

Person InvokingPerson() {
  if (geteuid() == 0) {
    for (const char* variable : {"PKEXEC_UID", "SUDO_UID"}) {
      std::optional<uid_t> uid = UidFromEnvironment(variable);
      // A missing, malformed, zero or unknown user id moves on to the next variable, and finally
      // to the effective user.
      if (!uid || *uid == 0) continue;
      if (std::optional<PasswordEntry> entry = LookUpUser(*uid)) return Person{*uid, entry->gid, entry->home, true};
    }
  }
  return EffectivePerson();
}

bool IsInstalledFolder(const std::string& folder, const Person& person, const std::string& systemRoot) {
  std::string real = RealPath(folder);
  std::string root = RealPath(systemRoot);
  if (real.empty() || root.empty()) return false;
  // Appending to "/" would give "//usr", which no resolved path starts with.
  if (Under(real, root == "/" ? "/usr" : root + "/usr")) return true;
  // The process is root here, so an access call would answer for root; the mode bits are weighed
  // for the person instead.
  if (person.onBehalf) return !ModeLetsWrite(real, person);
  return faccessat(AT_FDCWD, real.c_str(), W_OK | X_OK, AT_EACCESS) != 0;
}

std::optional<std::string> OfferFolder(size_t maxChars) {
  std::optional<std::string> folder = GetWorkingDirectory(maxChars);
  Person person = InvokingPerson();
  if (!folder || !IsInstalledFolder(*folder, person)) return folder;
  // The home is held to the same length limit as the working directory.
  if (person.home.empty() || person.home.size() > maxChars) {
    SetLastSystemError(person.home.empty() ? ENOENT : ENAMETOOLONG);
    return std::nullopt;
  }
  return person.home;
}

void HandOver(std::string_view dosPath) {
  Person person = InvokingPerson();
  if (!person.onBehalf) return;
  std::string path = MapDosPath(dosPath);
  struct stat folder;
  // A file in a folder that is not the person's own keeps its owner.
  if (stat(FolderOf(path).c_str(), &folder) != 0 || folder.st_uid != person.uid) return;
  // O_NONBLOCK keeps the open from waiting on a FIFO. The checks and the change of owner all use
  // this descriptor, so they concern the same file even if the name is replaced meanwhile.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  // A file with a second hard link is left alone, since the new owner would apply under its other
  // name too.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid()) {
    if (fchown(fd, person.uid, person.gid) != 0) SetLastErrorFromErrno();
  }
  close(fd);
}

std::optional<std::string> CreateTempImageFile() {
  if (!IsInstalledFolder(".", EffectivePerson())) return CreateTempFile(".", "~DP");
  // Root's folder lies in /tmp, whose sticky bit keeps others from moving it.
  std::string base = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); geteuid() != 0 && tmp != nullptr && *tmp == '/') base = tmp;
  std::string folder = base + "/" + std::string(kPrivatePrefix) + "XXXXXX";
  // mkdtemp writes the chosen name over the X's, so folder names the new directory from here on.
  if (mkdtemp(folder.data()) == nullptr) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  std::optional<std::string> file = CreateTempFile(folder, "~DP");
  if (!file) {
    // Kept across rmdir so the caller sees why the file could not be created.
    unsigned error = GetLastSystemError();
    rmdir(folder.c_str());
    SetLastSystemError(error);
  }
  return file;
}

void DeleteTempImageFile(std::string_view dosPath) {
  // The file goes first because rmdir removes only an empty folder.
  DeleteLocalFile(dosPath);
  std::string folder = FolderOf(MapDosPath(dosPath));
  std::string name = folder.substr(folder.rfind('/') + 1);
  // The prefix marks a folder as one of CreateTempImageFile's; a working directory that happens to
  // bear it is kept.
  if (name.compare(0, kPrivatePrefix.size(), kPrivatePrefix) == 0 && folder != RealPath(".")) rmdir(folder.c_str());
}

std::string LogPath(std::string_view name) {
  Person person = EffectivePerson();
  if (!IsInstalledFolder(".", person)) return std::string(name);
  std::string folder = LogFolder(person);
  // An empty result means there is no usable log folder, so callers must check for it before
  // opening the path.
  if (folder.empty() || !MakeOwnFolder(folder, person.uid, person.uid == 0 ? 0755 : 0700)) return {};
  return folder + "/" + std::string(name);
}

}  // namespace platform
