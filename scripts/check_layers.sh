#!/bin/sh
# The shell's layers only call downward: platform, base, disk, fat, commands, shell, entry,
# each folder a library that links only those before it (sysvolsh/CMakeLists.txt). Fails,
# naming the file, on an include of a later layer's header or of a folder that is none of
# them; the shared FAT format (fat_format/) sits with disk, which links it. Inside a layer
# the units (a header with its source) must not use each other in a circle either: it fails
# naming the circle.
# Usage: scripts/check_layers.sh    (from anywhere in the checkout)
set -eu
cd "$(dirname "$0")/.."
includes() {  # FILE INCLUDED-FOLDER/NAME, one line per include of the shell's own headers
  for f in sysvolsh/*/*.h sysvolsh/*/*.cpp sysvolsh/*/*/*.h sysvolsh/*/*/*.cpp; do
    [ -f "$f" ] || continue
    sed -n 's/^#include "\([a-z_]*\/[a-z_0-9/]*\)\.h".*/\1/p' "$f" | sort -u | sed "s|^|$f |"
  done
}
includes | awk '
  BEGIN {
    split("platform base disk fat commands shell entry", order, " ")
    for (i in order) rank[order[i]] = i
    rank["fat_format"] = rank["disk"]
  }
  {
    file = $1; layer = file; sub(/^sysvolsh\//, "", layer); sub(/\/.*/, "", layer)
    used = $2; sub(/\/.*/, "", used)
    if (!(layer in rank)) { printf "%s: %s is no layer\n", file, layer; bad = 1; next }
    if (!(used in rank)) { printf "%s: includes %s/, which is no layer of the shell\n", file, used; bad = 1; next }
    if (rank[used] > rank[layer]) { printf "%s: includes %s/, a layer above %s\n", file, used, layer; bad = 1 }
  }
  END { exit bad }'
includes | awk '
  # A unit is a file without its extension; an edge runs from a unit to each unit it includes.
  function visit(u,   i, v, k) {
    state[u] = 1; path[++depth] = u
    for (i = 1; i <= count[u]; i++) {
      v = edge[u, i]
      if (state[v] == 1) {
        for (k = 1; path[k] != v; k++) {}
        line = ""
        for (; k <= depth; k++) line = line path[k] " -> "
        print "a circle of units: " line v
        found = 1
      } else if (state[v] == 0 && !found) {
        visit(v)
      }
    }
    state[u] = 2; depth--
  }
  {
    from = $1; sub(/^sysvolsh\//, "", from); sub(/\.(h|cpp)$/, "", from)
    to = $2
    if (from == to || seen[from, to]++) next
    edge[from, ++count[from]] = to
    units[from] = 1; units[to] = 1
  }
  END {
    for (u in units) if (!state[u] && !found) visit(u)
    exit found
  }'
echo "layers: every include runs downward, and no units use each other in a circle"
