// Where the program puts what it makes: the image files it offers, its
// temporary images and its logs. The package folder holds them while the
// person may write there; an installed package's folder is never written.
//
// Linux: a folder they may not write, or any under /usr, which the system
// keeps as it was installed, even for root, is an installed package's:
// - images and ISO images are offered in the person's home folder instead,
//   and under pkexec or sudo the file made there becomes theirs;
// - a temporary image lies in a private folder of its own (mkdtemp, 0700)
//   under $TMPDIR (not for root) or /tmp, removed with the image;
// - logs go to /var/log/diagmedia for root, else to $XDG_STATE_HOME/diagmedia
//   (~/.local/state/diagmedia).
// Windows: a folder below Program Files, or one the program cannot create a
// file in, is an installed package's:
// - images and ISO images are offered in the user's Documents folder;
// - a temporary image lies in a folder of its own ("diagmedia-" and a
//   number) in the user's %TEMP%, removed with the image;
// - logs go to %LOCALAPPDATA%\diagmedia.
// The program works for the user who started it (an elevated copy is that
// user with the administrators' rights), so nothing is handed over.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#ifndef _WIN32
#include <sys/types.h>
#endif

namespace platform {

#ifndef _WIN32

// The user the program works for.
struct Person {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;       // "" when there is none
  bool onBehalf = false;  // the program runs as root for them
};

// Running as root started by another user through pkexec or sudo
// (PKEXEC_UID, SUDO_UID), that user with the home of their password entry;
// otherwise the program's own user, home from $HOME (absolute) or the
// password entry.
Person InvokingPerson();
// The program's own (effective) user, whose rights its files are made with.
Person EffectivePerson();

// True when folder is an installed package's for person: it lies under
// <systemRoot>/usr, or they may not write into it (for the program's own
// user as the system decides, read-only mounts included; for a user it works
// for, by the folder's owner, group and mode). A folder that cannot be found
// is none: the places below are then the working directory's, and what
// fails there says why.
bool IsInstalledFolder(const std::string& folder, const Person& person, const std::string& systemRoot = "/");
#else
// True when folder is an installed package's (above).
bool IsInstalledFolder(const std::string& folder);
#endif

// The folder whose files the flows offer (at most maxChars characters): the
// working directory, or the person's home (Windows: Documents) when it is an
// installed package's; nothing (last error set) when the working directory
// cannot be read, or the home is needed and there is none.
std::optional<std::string> OfferFolder(size_t maxChars);

// After a flow made the file at dosPath for the person: when the program runs
// on their behalf and the file's folder is theirs, the file (a regular file
// the program made, not a link, one name only) becomes theirs. Anything else
// is left as it is (on Windows, always).
void HandOver(std::string_view dosPath);

// A new, empty temporary image "~DPxxxx.TMP" (GetTempFileName): in the
// working directory unless it is an installed package's for
// the program's user, else in a private folder made for it. Nothing, last
// error set, when it cannot be made.
std::optional<std::string> CreateTempImageFile();
// Deletes a file CreateTempImageFile made, and its private folder.
void DeleteTempImageFile(std::string_view dosPath);

// Where the log named name goes: name itself (the working directory) unless
// that is an installed package's for the program's user, else in the log
// folder (made when missing: a folder of that user, reached without a link).
// "" when that folder cannot be had safely: then nothing is logged.
std::string LogPath(std::string_view name);

}  // namespace platform
