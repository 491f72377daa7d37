#!/usr/bin/env bash
# Builds the Debian package from a build directory made without the tests,
# checks that it depends on the package of every library nelox links, and,
# as root, installs it, runs nelox from PATH, finds its manual page and
# removes it again: scripts/check_package.sh BUILD-DIR
set -euo pipefail
build=$(cd "${1:?usage: scripts/check_package.sh BUILD-DIR}" && pwd)
. "$(dirname "$0")/owner.sh"
rm -f "$build"/nelox_*.deb
# cpack installs what is built; the manual page and the changelog are
# targets of their own.
ninja -C "$build" nelox nelox_man_page nelox_changelog >/dev/null
if ! log=$(cd "$build" && cpack -G DEB 2>&1); then
    echo "$log" >&2
    exit 1
fi
deb=$(ls "$build"/nelox_*.deb)

depends=$(dpkg-deb -f "$deb" Depends)
# The package names in Depends, one a line.
dependedOn=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')
# A dependency may bring the library's package itself (libtag1v5 depends on
# libtag1v5-vanilla, which holds libtag.so.1).
dependedOn+=$'\n'$(apt-cache depends --no-recommends --no-suggests $dependedOn 2>/dev/null |
                   awk '$1 == "Depends:" { print $2 }' | tr -d '<>' | sed 's/:.*//' | sort -u)
failed=0
for lib in $(objdump -p "$build/nelox" | awk '$1 == "NEEDED" { print $2 }'); do
    # "lib => /path (address)", or "/path (address)" for the loader.
    path=$(ldd "$build/nelox" | awk -v lib="$lib" '$1 == lib { print $3 } $1 ~ "/" lib "$" { print $1 }')
    owner=$(ownerOf "$path")
    if [ -z "$owner" ] || ! grep -qxF "$owner" <<<"$dependedOn"; then
        echo "package check: $lib (${owner:-no package}) is not among the dependencies: $depends" >&2
        failed=1
    fi
done
[ $failed -eq 0 ] || exit 1
echo "package check: $(basename "$deb") depends on $depends"

# Debian's own checks: any error fails (lintian is among the test tools).
if command -v lintian >/dev/null; then
    tags=$(lintian --tag-display-limit 0 "$deb" 2>/dev/null || true)
    if grep -q '^E: ' <<<"$tags"; then
        echo "package check: lintian finds errors:" >&2
        grep '^E: ' <<<"$tags" >&2
        exit 1
    fi
    echo "package check: lintian finds no errors${tags:+ (but: $(tr '\n' ';' <<<"$tags"))}"
else
    echo "package check: lintian is not installed (scripts/setup.sh test installs it)" >&2
    exit 1
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "package check: installing skipped (needs root)"
    exit 0
fi
if dpkg-query -W -f='${Status}' nelox 2>/dev/null | grep -q "install ok installed"; then
    echo "package check: installing skipped (a nelox package is installed already)"
    exit 0
fi
trap 'dpkg -r nelox >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb" >/dev/null
[ "$(command -v nelox)" = /usr/bin/nelox ] || { echo "package check: nelox is not on PATH" >&2; exit 1; }
version=$(cd / && nelox --version)
man=$(man -w nelox)
[ -f /usr/share/bash-completion/completions/nelox ] ||
    { echo "package check: no bash completion installed" >&2; exit 1; }
dpkg -r nelox >/dev/null
trap - EXIT
if command -v nelox >/dev/null; then echo "package check: nelox still there after removal" >&2; exit 1; fi
echo "package check: installed, ran '$version', found $man, removed"
