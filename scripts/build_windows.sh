#!/usr/bin/env bash
# Cross-builds the Windows programs into build-win/ (BUILD_WIN_DIR picks another folder) with
# mingw-w64, and their package beside the package folder (diagmedia-<version>-windows.zip and
# -setup.exe), from the Linux build in build/ (BUILD_DIR), which it builds first when needed:
# the package folder build-win/package/ takes that build's boot programs, and the wine pass
# of the tests runs its test binaries. Extra arguments go to cmake's configure step.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
linux=${BUILD_DIR:-$here/build}
win=${BUILD_WIN_DIR:-$here/build-win}
jobs=${JOBS:-$(nproc)}
for tool in x86_64-w64-mingw32-g++-posix /usr/lib/wine/wine64; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/setup.sh installs it" >&2; exit 1; }
done
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ ! -f "$linux/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
fi
cmake --build "$linux" -j"$jobs"
libisofs=$("$here/scripts/build_libisofs_mingw.sh")
cmake -S "$here" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLINUX_BUILD_DIR="$linux" -DLIBISOFS_MINGW_DIR="$libisofs" "${launcher[@]}" "$@" >/dev/null
cmake --build "$win" -j"$jobs"
