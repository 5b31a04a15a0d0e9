/* No user database: names of owners are never found. */
#ifndef LIBISOFS_MINGW_PWD_H
#define LIBISOFS_MINGW_PWD_H
struct passwd {
  char *pw_name;
  uid_t pw_uid;
};
struct passwd *getpwuid(uid_t uid);
struct passwd *getpwnam(const char *name);
#endif
