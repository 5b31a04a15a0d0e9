/* The functions the headers of this folder declare. Built into the libisofs
 * DLL with the -include posix_shim.h of the rest of the library. */
#include <errno.h>
#include <grp.h>
#include <iconv.h>
#include <langinfo.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <fnmatch.h>
#include <windows.h>

/* -- iconv: every conversion goes through one UTF-16 code unit (a pair for
 * characters beyond the BMP), so the buffers advance as iconv's do and a
 * character that cannot be converted stops at its first byte (EILSEQ). */

enum libisofs_mingw_charset { CS_UTF8, CS_WCHAR, CS_ASCII, CS_UCS2BE, CS_UTF16BE };

struct libisofs_mingw_iconv {
  enum libisofs_mingw_charset to, from;
};

/* Fills cs and returns 1 for a known name, or returns 0 with cs untouched. The whole name must
   match, apart from case: "utf-8" is found, "UTF-8//TRANSLIT" is not. */
static int charset_of(const char *name, enum libisofs_mingw_charset *cs) {
  static const struct {
    const char *name;
    enum libisofs_mingw_charset cs;
  } names[] = {{"UTF-8", CS_UTF8},       {"UTF8", CS_UTF8},       {"WCHAR_T", CS_WCHAR},
               {"ASCII", CS_ASCII},      {"US-ASCII", CS_ASCII},  {"ANSI_X3.4-1968", CS_ASCII},
               {"UCS-2BE", CS_UCS2BE},   {"UTF-16BE", CS_UTF16BE}};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (_stricmp(name, names[i].name) == 0) {
      *cs = names[i].cs;
      return 1;
    }
  }
  return 0;
}

iconv_t iconv_open(const char *tocode, const char *fromcode) {
  struct libisofs_mingw_iconv cd;
  /* Both names are resolved before the allocation, so an unknown one leaves nothing to free. */
  if (!charset_of(tocode, &cd.to) || !charset_of(fromcode, &cd.from)) {
    errno = EINVAL;
    return (iconv_t)-1;
  }
  iconv_t result = malloc(sizeof cd);
  if (result == NULL) {
    errno = ENOMEM;
    return (iconv_t)-1;
  }
  *result = cd;
  return result;
}

/* Takes only what a successful iconv_open returned: the (iconv_t)-1 of a failed one is no pointer
   that free may get. */
int iconv_close(iconv_t cd) {
  free(cd);
  return 0;
}

/* One character of in: its UTF-16 units (1 or 2) and the bytes it takes;
 * 0 with errno EINVAL (incomplete) or EILSEQ (invalid). */
static size_t decode(enum libisofs_mingw_charset cs, const unsigned char *in, size_t left, wchar_t units[2],
                     int *count) {
  size_t need;
  switch (cs) {
    case CS_UTF8: {
      unsigned char c = in[0];
      /* The lead byte alone gives the length: 0xE2 & 0xF0 is 0xE0, so 3 bytes. A continuation byte
         (0x80 to 0xBF) gives 0 and ends as EILSEQ. */
      need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      if (need == 0) break;
      /* A cut-off character is EINVAL, so the caller can come back with the rest of its bytes. The
         test also keeps MultiByteToWideChar within the input. */
      if (left < need) {
        errno = EINVAL;
        return 0;
      }
      *count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, (const char *)in, (int)need, units, 2);
      /* MB_ERR_INVALID_CHARS makes a malformed sequence give 0 rather than a replacement
         character. */
      if (*count > 0) return need;
      break;
    }
    case CS_ASCII:
      if (in[0] >= 0x80) break;
      units[0] = in[0];
      *count = 1;
      return 1;
    case CS_WCHAR:
    case CS_UCS2BE:
    case CS_UTF16BE: {
      int big = cs != CS_WCHAR;
      if (left < 2) {
        errno = EINVAL;
        return 0;
      }
      /* Built byte by byte, so in needs no alignment. Big-endian 20 AC and wchar_t AC 20 both give
         0x20AC. */
      wchar_t first = big ? (wchar_t)(in[0] << 8 | in[1]) : (wchar_t)(in[0] | in[1] << 8);
      units[0] = first;
      *count = 1;
      if (first < 0xD800 || first > 0xDFFF) return 2;
      /* UCS-2 has no surrogate pairs, and a pair cannot begin with its second half (0xDC00 and
         up), so both cases end as EILSEQ. */
      if (cs == CS_UCS2BE || first > 0xDBFF) break;
      if (left < 4) {
        errno = EINVAL;
        return 0;
      }
      wchar_t second = big ? (wchar_t)(in[2] << 8 | in[3]) : (wchar_t)(in[2] | in[3] << 8);
      /* U+1F600 in UTF-16BE is D8 3D DE 00: first is 0xD83D, second 0xDE00, and 4 bytes are used. */
      if (second < 0xDC00 || second > 0xDFFF) break;
      units[1] = second;
      *count = 2;
      return 4;
    }
  }
  errno = EILSEQ;
  return 0;
}

/* The bytes of units in cs: their number, or 0 with errno EILSEQ when cs has
 * no such character. */
static size_t encode(enum libisofs_mingw_charset cs, const wchar_t units[2], int count, unsigned char out[8]) {
  switch (cs) {
    case CS_UTF8: {
      int n = WideCharToMultiByte(CP_UTF8, 0, units, count, (char *)out, 8, NULL, NULL);
      if (n > 0) return (size_t)n;
      break;
    }
    case CS_ASCII:
      /* Either half of a pair is 0xD800 or more, so this refuses characters beyond the BMP as
         well. */
      if (units[0] >= 0x80) break;
      out[0] = (unsigned char)units[0];
      return 1;
    case CS_UCS2BE:
      if (count > 1) break;
      /* fall through */
    case CS_UTF16BE:
    case CS_WCHAR:
      for (int i = 0; i < count; ++i) {
        unsigned char high = (unsigned char)(units[i] >> 8), low = (unsigned char)units[i];
        out[2 * i] = cs == CS_WCHAR ? low : high;
        out[2 * i + 1] = cs == CS_WCHAR ? high : low;
      }
      return (size_t)count * 2;
  }
  errno = EILSEQ;
  return 0;
}

/* Converts one character at a time through decode and encode. Pointers and counts move only once a
   character is stored, so after an error they stand at the character that stopped it, with
   everything before it converted. Success is 0 because no character is counted as replaced. */
size_t iconv(iconv_t cd, const char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
  if (inbuf == NULL || *inbuf == NULL) return 0; /* no shift state to reset */
  while (*inbytesleft > 0) {
    wchar_t units[2];
    int count = 0;
    size_t used = decode(cd->from, (const unsigned char *)*inbuf, *inbytesleft, units, &count);
    if (used == 0) return (size_t)-1;
    unsigned char bytes[8];
    size_t made = encode(cd->to, units, count, bytes);
    if (made == 0) return (size_t)-1;
    /* Tested for the whole character, so none is split between two output buffers. */
    if (made > *outbytesleft) {
      errno = E2BIG;
      return (size_t)-1;
    }
    memcpy(*outbuf, bytes, made);
    *outbuf += made;
    *outbytesleft -= made;
    *inbuf += used;
    *inbytesleft -= used;
  }
  return 0;
}

char *nl_langinfo(nl_item item) {
  static char utf8[] = "UTF-8", none[] = "";
  return item == CODESET ? utf8 : none;
}

/* Matches the rest of pattern against the rest of name by recursion. start is nonzero at the
   beginning of the whole name and, with FNM_PATHNAME, just after a slash. */
static int match(const char *pattern, const char *name, int flags, int start) {
  /* A leading period (of the name, or of a component with FNM_PATHNAME) only
   * matches a period of the pattern. */
  int period = (flags & FNM_PERIOD) && *name == '.' && start;
  if (*pattern == '\0') return *name == '\0' ? 0 : FNM_NOMATCH;
  if (*pattern == '*') {
    if (period) return FNM_NOMATCH;
    for (const char *rest = name;; ++rest) {
      if (match(pattern + 1, rest, flags, rest == name && start) == 0) return 0;
      if (*rest == '\0' || (*rest == '/' && (flags & FNM_PATHNAME))) return FNM_NOMATCH;
    }
  }
  if (*name == '\0') return FNM_NOMATCH;
  if (*pattern == '?') {
    if (period || (*name == '/' && (flags & FNM_PATHNAME))) return FNM_NOMATCH;
  } else if (*pattern != *name) {
    return FNM_NOMATCH;
  }
  return match(pattern + 1, name + 1, flags, *name == '/' && (flags & FNM_PATHNAME));
}

int fnmatch(const char *pattern, const char *name, int flags) { return match(pattern, name, flags, 1); }

/* -- Stubs: what imgforge never reaches. */

struct passwd *getpwuid(uid_t uid) { (void)uid; return NULL; }
struct passwd *getpwnam(const char *name) { (void)name; return NULL; }
struct group *getgrgid(gid_t gid) { (void)gid; return NULL; }
struct group *getgrnam(const char *name) { (void)name; return NULL; }

/* Sets errno and returns -1, as POSIX calls report failure. The stubs below leave their output
   arguments unwritten, so st, status and fds hold no result afterwards. */
static int unsupported(void) {
  errno = ENOSYS;
  return -1;
}

int libisofs_mingw_stat(const char *path, struct libisofs_mingw_stat *st) { (void)path; (void)st; return unsupported(); }
int libisofs_mingw_lstat(const char *path, struct libisofs_mingw_stat *st) { (void)path; (void)st; return unsupported(); }
int libisofs_mingw_fstat(int fd, struct libisofs_mingw_stat *st) { (void)fd; (void)st; return unsupported(); }
ssize_t readlink(const char *path, char *buf, size_t size) { (void)path; (void)buf; (void)size; return unsupported(); }
int pipe(int fds[2]) { (void)fds; return unsupported(); }
int fork(void) { return unsupported(); }
int kill(pid_t pid, int sig) { (void)pid; (void)sig; return unsupported(); }
pid_t waitpid(pid_t pid, int *status, int options) { (void)pid; (void)status; (void)options; return unsupported(); }
int fcntl(int fd, int cmd, ...) { (void)fd; (void)cmd; return unsupported(); }
