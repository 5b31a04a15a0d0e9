/* No child processes on this build (fork fails), so none to wait for. */
#ifndef LIBISOFS_MINGW_SYS_WAIT_H
#define LIBISOFS_MINGW_SYS_WAIT_H
#define WNOHANG 1
#define WIFEXITED(s) (((s) & 0x7f) == 0)
#define WEXITSTATUS(s) (((s) >> 8) & 0xff)
pid_t waitpid(pid_t pid, int *status, int options);
#endif
