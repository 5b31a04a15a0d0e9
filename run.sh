#!/usr/bin/env bash
# Builds the package folder and opens the partition shell on a disk image: the one given,
# or a demo image made here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j"$(nproc)" >/dev/null
package="$here/build/package"
if [ $# -ge 1 ]; then
  image=$(realpath "$1")
else
  image="$package/demo.img"
  [ -f "$image" ] || "$here/scripts/make_demo_image.sh" "$image"
fi
# The shell runs from the package folder, which names its disk in sysvolsh.dev.
echo "$image" > "$package/sysvolsh.dev"
cd "$package"
exec ./UP/sysvolsh /UP
