#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. As root it installs with
# apt-get; otherwise it names the missing packages and stops.
set -euo pipefail
packages=(build-essential cmake g++ libgtest-dev libgmock-dev libbenchmark-dev
          dosfstools mtools util-linux strace tmux clang libclang-rt-14-dev
          libwxgtk3.2-dev xvfb xauth xdotool x11-utils nasm
          libisofs-dev xorriso genisoimage fdisk qemu-system-x86 gnu-efi ovmf
          libblkid-dev pkg-config zlib1g-dev lintian desktop-file-utils man-db
          sbsigntool openssl archivemount ccache g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev
          nsis zip unzip groff-base)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Please install these packages (as root): apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
