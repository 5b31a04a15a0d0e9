#!/bin/sh
# The shell's layers only call downward: platform, base, disk, fat, commands, shell, entry,
# each folder a library that links only those before it (sysvolsh/CMakeLists.txt). Fails,
# naming the file, on an include of a later layer's header or of a folder that is none of
# them; the shared FAT format (fat_format/) sits with disk, which links it.
# Usage: scripts/check_layers.sh    (from anywhere in the checkout)
set -eu
cd "$(dirname "$0")/.."
for f in sysvolsh/*/*.h sysvolsh/*/*.cpp; do
  layer=${f#sysvolsh/}
  layer=${layer%%/*}
  sed -n 's/^#include "\([a-z_]*\)\/.*/\1/p' "$f" | sort -u | sed "s|^|$f $layer |"
done | awk '
  BEGIN {
    split("platform base disk fat commands shell entry", order, " ")
    for (i in order) rank[order[i]] = i
    rank["fat_format"] = rank["disk"]
  }
  {
    file = $1; layer = $2; used = $3
    if (!(layer in rank)) { printf "%s: %s is no layer\n", file, layer; bad = 1; next }
    if (!(used in rank)) { printf "%s: includes %s/, which is no layer of the shell\n", file, used; bad = 1; next }
    if (rank[used] > rank[layer]) { printf "%s: includes %s/, a layer above %s\n", file, used, layer; bad = 1 }
  }
  END { exit bad }'
echo "layers: every include runs downward"
