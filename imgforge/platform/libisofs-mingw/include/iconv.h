/* iconv for the conversions libisofs makes between the UTF-8 names it is
 * given, wchar_t (UTF-16 here), ASCII, UCS-2BE and UTF-16BE, through
 * MultiByteToWideChar / WideCharToMultiByte. Debian has no iconv for mingw. */
#ifndef LIBISOFS_MINGW_ICONV_H
#define LIBISOFS_MINGW_ICONV_H
#include <stddef.h>
typedef struct libisofs_mingw_iconv *iconv_t;
iconv_t iconv_open(const char *tocode, const char *fromcode);
size_t iconv(iconv_t cd, const char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft);
int iconv_close(iconv_t cd);
#endif
