/* What mingw-w64 lacks for building libisofs, forced (-include) into each of
 * its files. imgforge hands libisofs every file through its own streams and
 * reads no ISO image back, so the parts of libisofs that read the local file
 * system, run external filters or look up users are built against stubs that
 * fail (ENOSYS); they are never reached. */
#ifndef LIBISOFS_MINGW_POSIX_SHIM_H
#define LIBISOFS_MINGW_POSIX_SHIM_H

/* localtime_r and gmtime_r */
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L

#include "libisofs_abi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#ifndef S_IFLNK
#define S_IFLNK 0120000
#endif
#ifndef S_IFSOCK
#define S_IFSOCK 0140000
#endif
#ifndef S_ISLNK
#define S_ISLNK(m) (((m) & S_IFMT) == S_IFLNK)
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(m) (((m) & S_IFMT) == S_IFSOCK)
#endif

/* struct stat as libisofs fills it for the files of an ISO image it reads
 * (st_blksize, st_blocks and wide ids, which mingw's lacks). */
struct libisofs_mingw_stat {
  dev_t st_dev;
  ino_t st_ino;
  mode_t st_mode;
  nlink_t st_nlink;
  uid_t st_uid;
  gid_t st_gid;
  dev_t st_rdev;
  off_t st_size;
  time_t st_atime;
  time_t st_mtime;
  time_t st_ctime;
  long st_blksize;
  long long st_blocks;
};
#undef stat
#undef fstat
#define stat libisofs_mingw_stat
#define lstat libisofs_mingw_lstat
#define fstat libisofs_mingw_fstat
int libisofs_mingw_stat(const char *path, struct libisofs_mingw_stat *st);
int libisofs_mingw_lstat(const char *path, struct libisofs_mingw_stat *st);
int libisofs_mingw_fstat(int fd, struct libisofs_mingw_stat *st);

ssize_t readlink(const char *path, char *buf, size_t size);
int pipe(int fds[2]);
int fork(void); /* as the compiler's built-in declares it */
int kill(pid_t pid, int sig);
#define SIGKILL 9
#define F_GETFL 3
#define F_SETFL 4
#define O_NONBLOCK 04000
int fcntl(int fd, int cmd, ...);

#endif
