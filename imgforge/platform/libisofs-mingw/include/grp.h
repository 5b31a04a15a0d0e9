/* No group database: names of groups are never found. */
#ifndef LIBISOFS_MINGW_GRP_H
#define LIBISOFS_MINGW_GRP_H
struct group {
  char *gr_name;
  gid_t gr_gid;
};
struct group *getgrgid(gid_t gid);
struct group *getgrnam(const char *name);
#endif
