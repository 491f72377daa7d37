#!/usr/bin/env bash
# Installs the Debian packages Nelox needs to build and test. As root the
# missing ones are installed; otherwise they are named and the script fails.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libncurses-dev libarchive-dev libgtest-dev tmux
          dosfstools mtools arc clang libclang-rt-14-dev
          zip unzip p7zip-full tar gzip bzip2 xz-utils zstd lz4 cpio jlha-utils gcab cabextract
          genisoimage xorriso)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
else
    echo "nelox: missing Debian packages: ${missing[*]}" >&2
    echo "nelox: install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
