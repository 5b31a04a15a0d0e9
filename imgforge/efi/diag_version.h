/* The diagnostics version of a VORNDIAG.INI, read the way vxmp's GetDiagVersion reads it,
   in plain C without a C library so that the EFI application can use it. */
#ifndef IMGFORGE_EFI_DIAG_VERSION_H
#define IMGFORGE_EFI_DIAG_VERSION_H

#ifdef __cplusplus
extern "C" {
#endif

enum { DIAG_VERSION_SIZE = 32 }; /* at most 31 characters and the terminating 0 */

/* Hands out the file's bytes one at a time: 0..255, or -1 at the end (or on a read error,
   which the version rule treats as the end). */
typedef int (*DiagByteSource)(void *context);

/* Reads lines of up to 255 characters (CR LF taken as LF, as in text mode), skips those
   beginning with ';' or '#', and at the first line that begins, after leading spaces, with
   "[DiagVersion]" in any case, takes the next line: at most 31 characters, trailing bytes
   whose signed value is at most 32 removed. Returns 1 with that text in version, or 0 with
   version empty when there is no header or nothing follows it. */
int DiagVersionRead(DiagByteSource next, void *context, char version[DIAG_VERSION_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
