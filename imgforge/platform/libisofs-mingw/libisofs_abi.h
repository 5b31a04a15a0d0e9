/* The POSIX types that libisofs.h takes from the system, as the mingw-w64
 * build of libisofs is made with them. Forced (-include) into every file of
 * the library and into every file that includes libisofs.h, so that the DLL
 * and its callers agree on each type's size. */
#ifndef LIBISOFS_MINGW_ABI_H
#define LIBISOFS_MINGW_ABI_H

/* off_t: 64 bits, as libisofs's configure asks for. */
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include <sys/types.h>

typedef unsigned int uid_t;
typedef unsigned int gid_t;
typedef unsigned int nlink_t;
/* mingw's ino_t has 16 bits: libisofs tells streams and files apart by it,
 * and from the 65,537th file on two files would share one inode number. */
typedef unsigned long long libisofs_mingw_ino_t;
#define ino_t libisofs_mingw_ino_t

#endif
