#!/usr/bin/env bash
# Builds libisofs for Windows from Debian's source package of the installed libisofs-dev,
# with the portability shim of imgforge/platform/libisofs-mingw, and prints the folder it
# is in: bin/libisofs-6.dll, lib/libisofs.dll.a, include/libisofs/libisofs.h, COPYING.
# The folder lies outside the clone ($DIAGMEDIA_CACHE, else /var/cache/diagmedia when it
# can be written, else ~/.cache/diagmedia) and is named by the version and a digest of the
# shim and this script, so a machine builds each once.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
shim=$here/imgforge/platform/libisofs-mingw
host=x86_64-w64-mingw32
cc=$host-gcc-posix

version=$(dpkg-query -W -f='${Version}' libisofs-dev)
digest=$( (cd "$shim" && find . -type f | LC_ALL=C sort | xargs cat; cat "$here/scripts/build_libisofs_mingw.sh") | sha256sum | cut -c1-12)
if [ -n "${DIAGMEDIA_CACHE:-}" ]; then
  cache=$DIAGMEDIA_CACHE
elif mkdir -p /var/cache/diagmedia 2>/dev/null && [ -w /var/cache/diagmedia ]; then
  cache=/var/cache/diagmedia
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/diagmedia
fi
prefix=$cache/libisofs-$version-mingw-$digest
[ -f "$prefix/bin/libisofs-6.dll" ] && { echo "$prefix"; exit 0; }

mkdir -p "$cache"
# Two builds at once (two clones, CI beside a developer) take turns; the second finds the
# first one's result.
exec 9>"$cache/libisofs.lock"
flock 9
[ -f "$prefix/bin/libisofs-6.dll" ] && { echo "$prefix"; exit 0; }

work=$(mktemp -d "$cache/build.XXXXXX")
# The steps' output goes to a log, shown when one fails; only the folder goes to stdout.
log=$work/build.log
exec 3>&1 4>&2 >>"$log" 2>&1
trap 'status=$?; [ $status -eq 0 ] || tail -40 "$log" >&4; rm -rf "$work"' EXIT
echo "Building libisofs $version for Windows into $prefix" >&4
# The source package through a source list of our own: the system's entries, as deb-src.
mkdir -p "$work/apt/parts" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$list" >>"$work/apt/parts/system.list"
done
for sources in /etc/apt/sources.list.d/*.sources; do
  [ -f "$sources" ] && sed 's/^Types:.*/Types: deb-src/' "$sources" >"$work/apt/parts/$(basename "$sources")"
done
apt=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/apt/parts"
     -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o APT::Sandbox::User=root)
apt-get "${apt[@]}" -qq update
mkdir "$work/src"
(cd "$work/src" && apt-get "${apt[@]}" -qq source "libisofs=$version")
src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'libisofs-*')

launcher=()
command -v ccache >/dev/null && launcher=(ccache)
flags=(-I"$shim/include" -include "$shim/posix_shim.h")
# Only the static library from libtool: the DLL is linked below, exporting exactly the
# symbols of libisofs.ver (a version script means nothing to the PE linker).
(cd "$src" && LIBISOFS_ASSUME_ICONV=yes ./configure --host=$host CC="${launcher[*]} $cc" CPPFLAGS="${flags[*]}" \
   --disable-shared --enable-static --disable-libacl --disable-xattr --disable-zlib &&
 make -j"$(nproc)" libisofs/libisofs.la)
"${launcher[@]}" $cc -O2 -Wall -Wextra "${flags[@]}" -c "$shim/posix_shim.c" -o "$work/posix_shim.o"
# The exports: the names of libisofs.ver that the library defines (the list names a few
# that no release has).
$host-nm --defined-only -g "$src/libisofs/.libs/libisofs.a" | awk 'NF == 3 { print $3 }' | LC_ALL=C sort -u >"$work/defined"
sed -n 's/^\([a-z_0-9]*\);$/\1/p' "$src/libisofs/libisofs.ver" | LC_ALL=C sort -u >"$work/listed"
{ echo "LIBRARY libisofs-6.dll"; echo "EXPORTS"; LC_ALL=C comm -12 "$work/defined" "$work/listed"; } >"$work/libisofs.def"

out=$work/out
mkdir -p "$out/bin" "$out/lib" "$out/include/libisofs"
# Static libgcc and winpthread: the DLL needs nothing but Windows's own DLLs.
$cc -shared -static -o "$out/bin/libisofs-6.dll" "$work/libisofs.def" \
  -Wl,--whole-archive "$src/libisofs/.libs/libisofs.a" -Wl,--no-whole-archive "$work/posix_shim.o" \
  -Wl,--out-implib,"$out/lib/libisofs.dll.a" -lpthread
$host-strip --strip-unneeded "$out/bin/libisofs-6.dll"
cp "$src/libisofs/libisofs.h" "$out/include/libisofs/"
cp "$src/COPYING" "$out/COPYING"
mv "$out" "$prefix"
echo "$prefix" >&3
