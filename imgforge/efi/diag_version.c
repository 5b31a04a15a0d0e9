#include "diag_version.h"

enum { LINE_SIZE = 256 };

typedef struct {
  DiagByteSource next;
  void *context;
  int pending; /* a byte read ahead after a lone CR, or -2 for none */
} LineSource;

static int NextByte(LineSource *source) {
  if (source->pending != -2) {
    int c = source->pending;
    source->pending = -2;
    return c;
  }
  return source->next(source->context);
}

/* fgets on a text-mode file: at most size - 1 characters, up to and including a line
   feed. Returns the count, or -1 at the end of the file with nothing read. */
static int ReadLine(LineSource *source, char *line, int size) {
  int n = 0;
  int any = 0;
  while (n + 1 < size) {
    int c = NextByte(source);
    if (c < 0) break;
    any = 1;
    if (c == '\r') {
      int after = NextByte(source);
      if (after == '\n')
        c = '\n';
      else if (after >= 0)
        source->pending = after;
    }
    line[n++] = (char)c;
    if (c == '\n') break;
  }
  line[n] = 0;
  return any ? n : -1;
}

static int IsHeader(const char *line, int n) {
  static const char header[] = "[diagversion]";
  int i = 0;
  while (i < n && line[i] == ' ') i++;
  for (int k = 0; header[k] != 0; k++, i++) {
    char c = i < n ? line[i] : 0;
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (c != header[k]) return 0;
  }
  return 1;
}

int DiagVersionRead(DiagByteSource next, void *context, char version[DIAG_VERSION_SIZE]) {
  LineSource source = {next, context, -2};
  char line[LINE_SIZE];
  int n;
  version[0] = 0;
  while ((n = ReadLine(&source, line, LINE_SIZE)) >= 0) {
    if (line[0] == ';' || line[0] == '#') continue;
    if (!IsHeader(line, n)) continue;
    n = ReadLine(&source, version, DIAG_VERSION_SIZE);
    if (n < 0) return 0;
    while (n > 0 && (signed char)version[n - 1] <= 32) n--;
    version[n] = 0;
    return 1;
  }
  return 0;
}
