// The instance lock where a shell without XDG_RUNTIME_DIR takes it (as vxmp starts it): as
// root in /run, root's own folder, where no other user can hold or replace it; as any other
// user in /tmp under a name that carries the user id. These runs use the machine's own
// folders, so ctest runs them one at a time with the vxmp runs that start the shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/disk_image.h"
#include "support/requirements.h"
#include "support/tools.h"

namespace fixture {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class MachineLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired, "needs root to run the shell as root and as another user");
    Fat16Volume v;
    v.AddFile("\\README.TXT", "hello\r\n");
    DiskImage::WithVolume(v).Save(image());
    fs::create_directories(dir_.File("work"));
    // Reachable by another user too.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir_.File("work"), fs::perms::all);
    fs::permissions(image(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                                 fs::perms::others_write);
  }
  std::string image() const { return dir_.File("disk.img"); }

  // The shell without XDG_RUNTIME_DIR, as vxmp starts it; as `user` through setpriv.
  ProcessResult Shell(uid_t user = 0) const {
    ProcessOptions o;
    if (user != 0) {
      const std::string id = std::to_string(user);
      o.argv = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    o.argv.insert(o.argv.end(), {SYSVOLSH_BINARY, "/TDE", "FREE"});
    o.env = {"SYSVOLSH_DEVICE=" + image(), "LOGALL=NUL", "PATH=/usr/bin:/bin"};
    o.cwd = dir_.File("work");
    o.timeoutSeconds = 60;
    return RunProcess(o);
  }

  TempDir dir_;
};

// Root's shell takes its lock in /run: a holder of /run/SYSVOLSH_MUTEX keeps it out.
TEST_F(MachineLockTest, RootsLockIsItsOwnInRun) {
  const char* lock = "/run/SYSVOLSH_MUTEX";
  int fd = open(lock, O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  ProcessResult held = Shell();
  close(fd);
  EXPECT_EQ(held.exitCode, 101);
  EXPECT_EQ(held.err, "\n[SYSVOLSH] *** Previous Instance Detected ***\n   Error: Another copy of SYSVOLSH is already running.\n\n");
  ProcessResult r = Shell();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  struct stat st;
  ASSERT_EQ(lstat(lock, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 0077, 0u) << std::oct << st.st_mode;
}

// Another user holding the lock file of the old shared place (/tmp/SYSVOLSH_MUTEX, mode
// 0666) no longer stops every root shell; nor can that user open root's lock.
TEST_F(MachineLockTest, AnotherUserCannotHoldRootsLock) {
  ASSERT_EQ(Shell().exitCode, 0);  // root's lock exists
  const char* shared = "/tmp/SYSVOLSH_MUTEX";
  const bool existed = fs::exists(shared);
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    close(done[1]);
    char answer = 'x';
    if (setgid(kNobody) == 0 && setuid(kNobody) == 0) {
      int fd = open(shared, O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
      bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
      bool roots = open("/run/SYSVOLSH_MUTEX", O_RDONLY | O_CLOEXEC) >= 0;
      answer = !held ? 'n' : roots ? 'r' : 'y';
    }
    (void)!write(ready[1], &answer, 1);
    (void)!read(done[0], &answer, 1);
    _exit(0);
  }
  ASSERT_GT(holder, 0);
  close(ready[1]);
  close(done[0]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  if (answer == 'n') {
    close(done[1]);
    waitpid(holder, nullptr, 0);
  }
  SKIP_UNLESS(answer != 'n', kSystemTestsRequired,
              std::string(shared) + " is there already, and another user cannot open or lock it");
  EXPECT_EQ(answer, 'y') << "another user opened /run/SYSVOLSH_MUTEX";
  ProcessResult r = Shell();
  close(done[1]);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  if (!existed) fs::remove(shared);
}

TEST_F(MachineLockTest, AnotherUsersShellLocksInTmpUnderItsUserId) {
  const std::string lock = "/tmp/SYSVOLSH_MUTEX-" + std::to_string(kNobody);
  std::error_code ignored;
  fs::remove(lock, ignored);
  ProcessResult r = Shell(kNobody);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  struct stat st;
  ASSERT_EQ(lstat(lock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  fs::remove(lock, ignored);
}

}  // namespace
}  // namespace fixture
