#!/usr/bin/env bash
# Installs the Debian packages Nelox needs: scripts/setup.sh build (what
# building and running need) or scripts/setup.sh test (that and the tools the
# tests use). As root the missing ones are installed; otherwise they are all
# named in one message with the apt-get line, and the script fails.
# An entry "a|b" takes the first of its names this release has, so that one
# list serves Debian 12 and 13 and Ubuntu LTS.
set -euo pipefail

# Building and running: the compiler, the build tools and the libraries that
# nelox links.
build_packages=(g++ cmake ninja-build pkg-config libncurses-dev libarchive-dev libpcre2-dev libseccomp-dev
                libsqlite3-dev libxxhash-dev libtsk-dev libmagic-dev libexiv2-dev libtag1-dev
                libavformat-dev libpoppler-cpp-dev libutf8proc-dev libfuse3-dev
                libsimdjson-dev)

# Tests only: the test framework, the terminal and the fuzzer, the tools that
# make file systems, archives, disc images and media files, the printing
# system, the peers the benchmarks are measured against, and what
# the package check needs.
test_packages=(libgtest-dev tmux python3 clang clang-format
               dosfstools mtools arc zip unzip "p7zip-full|7zip" jlha-utils lhasa gcab cabextract
               genisoimage xorriso zstd lz4 xz-utils bzip2 cpio libarchive-tools ncdu
               cups cups-client cups-bsd printer-driver-cups-pdf
               dpkg-dev file man-db lintian
               sqlite3 xxhash sleuthkit e2fsprogs ntfs-3g exfatprogs fdisk gdisk
               exiv2 libimage-exiftool-perl imagemagick ffmpeg poppler-utils
               fuse3 attr rclone gdu hyperfine
               exfat-fuse)

mode=${1:-test}
case "$mode" in
build) wanted=("${build_packages[@]}") ;;
test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
list-build) printf '%s\n' "${build_packages[@]}"; exit 0 ;;
list-test) printf '%s\n' "${test_packages[@]}"; exit 0 ;;
*) echo "usage: scripts/setup.sh [build|test|list-build|list-test]" >&2; exit 2 ;;
esac

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# Whether this release has a package of that name (not only a virtual one).
known() {
    apt-cache policy "$1" 2>/dev/null | grep -q 'Candidate: [^(]'
}

# The fuzzing runtime that matches the clang that is, or is about to be,
# installed. Older releases ship it inside clang itself: then there is none
# to add.
fuzzRuntime() {
    local version
    if command -v clang >/dev/null; then
        version=$(clang -dumpversion | cut -d. -f1)
    else
        version=$(apt-cache depends clang 2>/dev/null |
                  sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
    fi
    if [ -n "$version" ] && known "libclang-rt-$version-dev"; then
        echo "libclang-rt-$version-dev"
    fi
}

# Fills `missing` with a package name for every wanted entry not installed.
findMissing() {
    missing=()
    local entry name choice
    for entry in "$@"; do
        choice=""
        IFS='|' read -ra names <<<"$entry"
        for name in "${names[@]}"; do
            if installed "$name"; then choice=installed; break; fi
        done
        [ "$choice" = installed ] && continue
        for name in "${names[@]}"; do
            if known "$name"; then choice=$name; break; fi
        done
        missing+=("${choice:-${names[0]}}")
    done
}

install() {
    [ $# -eq 0 ] && return 0
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

findMissing "${wanted[@]}"
if [ "$mode" = test ]; then
    runtime=$(fuzzRuntime)
    [ -n "$runtime" ] && ! installed "$runtime" && missing+=("$runtime")
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "nelox: missing Debian packages: ${missing[*]}" >&2
    echo "nelox: install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi

# Package lists may be absent or stale on a fresh machine: choose the names
# again once they are read.
apt-get update -qq
findMissing "${wanted[@]}"
install "${missing[@]}"
if [ "$mode" = test ]; then
    runtime=$(fuzzRuntime)
    if [ -n "$runtime" ] && ! installed "$runtime"; then install "$runtime"; fi
fi
