/* fnmatch for libisofs's name patterns: '*' and '?' (no brackets), with
 * FNM_PATHNAME and FNM_PERIOD. */
#ifndef LIBISOFS_MINGW_FNMATCH_H
#define LIBISOFS_MINGW_FNMATCH_H
#define FNM_NOMATCH 1
#define FNM_PATHNAME 1
#define FNM_PERIOD 4
int fnmatch(const char *pattern, const char *name, int flags);
#endif
