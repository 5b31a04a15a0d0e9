// Where vxmp puts what it makes (platform/places.h): an installed package's
// folder is never written; images go to the person's home (theirs under
// pkexec), temporary images to a private folder, logs to the state folder.
#include "platform/files.h"
#include "platform/places.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vxmp_test::ScopedEnv;
using vxmp_test::TempFolder;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

bool Root() { return geteuid() == 0; }

struct stat Stat(const fs::path& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

TEST(InstalledFolder, UnderUsrOrNotWritableByThePerson) {
  TempFolder root;  // stands for the system's /
  fs::create_directories(root.Path() / "usr/lib/diagmedia");
  fs::create_directories(root.Path() / "opt/diagmedia");
  platform::Person self = platform::EffectivePerson();
  const std::string r = root.Path().string();
  EXPECT_TRUE(platform::IsInstalledFolder(r + "/usr/lib/diagmedia", self, r));  // even for root
  EXPECT_TRUE(platform::IsInstalledFolder(r + "/usr", self, r));
  EXPECT_FALSE(platform::IsInstalledFolder(r + "/opt/diagmedia", self, r));
  EXPECT_FALSE(platform::IsInstalledFolder(r + "/gone", self, r));  // nothing to judge
  // A link into /usr is judged where it leads.
  fs::create_directory_symlink(root.Path() / "usr/lib/diagmedia", root.Path() / "link");
  EXPECT_TRUE(platform::IsInstalledFolder(r + "/link", self, r));

  // For a user the program works for, by the folder's owner and mode.
  platform::Person user{kNobody, kNobody, "/nonexistent", true};
  fs::path folder = root.Path() / "opt/diagmedia";
  struct Case {
    fs::perms mode;
    bool theirs, installed;
  } cases[] = {
      {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
           fs::perms::others_exec,
       false, true},
      {fs::perms::all, false, false},
      {fs::perms::owner_all, true, false},
      {fs::perms::owner_read | fs::perms::owner_exec, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    fs::permissions(folder, c.mode);
    if (c.theirs && (!Root() || chown(folder.c_str(), kNobody, kNobody) != 0)) continue;
    EXPECT_EQ(platform::IsInstalledFolder(folder.string(), user, r), c.installed);
    if (c.theirs) {
      ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
    }
  }
}

TEST(InvokingPerson, TheUserBehindPkexecOrSudoWhenRoot) {
  SKIP_UNLESS(Root(), fixture::kSystemTestsRequired, "needs root: only root works for another user");
  for (const char* variable : {"PKEXEC_UID", "SUDO_UID"}) {
    SCOPED_TRACE(variable);
    ScopedEnv invoker(variable, std::to_string(kNobody));
    platform::Person person = platform::InvokingPerson();
    EXPECT_EQ(person.uid, kNobody);
    EXPECT_TRUE(person.onBehalf);
    EXPECT_EQ(person.home, "/nonexistent");  // nobody's password entry, not root's $HOME
  }
  for (const char* junk : {"0", "x1", "", "4294967295"}) {
    SCOPED_TRACE(junk);
    ScopedEnv invoker("PKEXEC_UID", junk);
    EXPECT_FALSE(platform::InvokingPerson().onBehalf);
  }
}

// Under pkexec a file made in the user's folder becomes theirs; nothing else
// is handed over: a link, a file with a second name, a file of a folder not
// theirs, a file someone else made.
TEST(HandOver, OnlyAFileTheProgramMadeInTheUsersFolder) {
  SKIP_UNLESS(Root(), fixture::kSystemTestsRequired, "needs root to give a file to another user");
  TempFolder work;
  fs::path theirs = work.Path() / "home";
  fs::create_directory(theirs);
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  fs::create_directory(work.Path() / "srv");
  work.Write("home/made.img", "image");
  work.Write("home/twice.img", "image");
  fs::create_hard_link(theirs / "twice.img", work.Path() / "srv/second-name");
  work.Write("srv/root.img", "image");
  fs::create_symlink(work.Path() / "srv/root.img", theirs / "link.img");
  work.Write("home/foreign.img", "image");
  ASSERT_EQ(chown((theirs / "foreign.img").c_str(), 1234, 1234), 0);

  {
    ScopedEnv invoker("PKEXEC_UID", std::to_string(kNobody));
    for (const char* name : {"home/made.img", "home/twice.img", "home/link.img", "srv/root.img", "home/foreign.img"}) {
      platform::HandOver((work.Path() / name).string());
    }
  }
  EXPECT_EQ(Stat(theirs / "made.img").st_uid, kNobody);
  EXPECT_EQ(Stat(theirs / "made.img").st_gid, kNobody);
  EXPECT_EQ(Stat(theirs / "twice.img").st_uid, 0u);
  EXPECT_EQ(Stat(work.Path() / "srv/root.img").st_uid, 0u);
  EXPECT_EQ(Stat(theirs / "foreign.img").st_uid, 1234u);
  // Without pkexec nothing changes hands.
  work.Write("home/own.img", "image");
  platform::HandOver((theirs / "own.img").string());
  EXPECT_EQ(Stat(theirs / "own.img").st_uid, 0u);
}

// A user running an installed copy (the package folder not theirs to write):
// the offered folder is their home, a temporary image lies in a private
// folder of its own that goes with it, and logs go to the state folder.
// Run in a child as nobody; the child's exit code is the first failed check.
TEST(InstalledCopy, AUsersFilesGoToTheirPlaces) {
  SKIP_UNLESS(Root(), fixture::kSystemTestsRequired, "needs root to run as another user");
  TempFolder work;
  fs::permissions(work.Path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::path package = work.Path() / "package";
  fs::path home = work.Path() / "home";
  fs::create_directories(package);
  fs::create_directories(home / "tmp");
  for (const fs::path& p : {home, home / "tmp"}) ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0);
  EXPECT_EXIT(
      {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0 || chdir(package.c_str()) != 0) _exit(10);
        setenv("HOME", home.c_str(), 1);
        setenv("TMPDIR", (home / "tmp").c_str(), 1);
        unsetenv("XDG_STATE_HOME");
        if (platform::OfferFolder(250) != home.string()) _exit(11);
        std::optional<std::string> temp = platform::CreateTempImageFile();
        if (!temp) _exit(12);
        fs::path file = platform::MapDosPath(*temp);
        fs::path folder = file.parent_path();
        if (folder.parent_path() != home / "tmp" || folder.filename().string().rfind("diagmedia-", 0) != 0) _exit(13);
        if ((Stat(folder).st_mode & 07777) != 0700 || !fs::is_regular_file(file)) _exit(14);
        if (file.filename().string().rfind("~DP", 0) != 0) _exit(15);
        platform::DeleteTempImageFile(*temp);
        if (fs::exists(folder)) _exit(16);
        if (platform::LogPath("vxmp.log") != (home / ".local/state/diagmedia/vxmp.log").string()) _exit(17);
        if ((Stat(home / ".local/state/diagmedia").st_mode & 07777) != 0700) _exit(18);
        // A link planted in the state folder's place is refused: no log.
        fs::remove(home / ".local/state/diagmedia");
        fs::create_directory_symlink(home / "tmp", home / ".local/state/diagmedia");
        if (!platform::LogPath("vxmp.log").empty()) _exit(19);
        _exit(fs::is_empty(package) ? 0 : 20);
      },
      ::testing::ExitedWithCode(0), "");
}

// A package folder the person may write keeps every place.
TEST(WritableFolder, KeepsThePlacesOfThePackageFolder) {
  TempFolder package;
  EXPECT_EQ(platform::OfferFolder(250), fs::current_path().string());
  std::optional<std::string> temp = platform::CreateTempImageFile();
  ASSERT_TRUE(temp);
  EXPECT_EQ(temp->rfind(".\\~DP", 0), 0u) << *temp;
  EXPECT_TRUE(package.Exists(temp->substr(2)));
  platform::DeleteTempImageFile(*temp);
  EXPECT_TRUE(fs::is_empty(package.Path()));
  EXPECT_EQ(platform::LogPath("vxmp.log"), "vxmp.log");
}

}  // namespace
