/* nl_langinfo(CODESET): the names libisofs gets are UTF-8 (imgforge's file
 * layer converts the system's UTF-16 names). */
#ifndef LIBISOFS_MINGW_LANGINFO_H
#define LIBISOFS_MINGW_LANGINFO_H
typedef int nl_item;
#define CODESET 14
char *nl_langinfo(nl_item item);
#endif
