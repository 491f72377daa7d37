#!/usr/bin/env bash
# Checks that the build packages of scripts/setup.sh are enough to build and
# run nelox: every header the build reads and every shared library nelox
# loads comes from a build package or what it depends on, and no test tool
# is among them. Builds without the tests in a directory of its own:
# scripts/check_build_packages.sh [BUILD-DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-$root/build-check}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNELOX_TESTS=OFF >/dev/null
log=$(mktemp)
if ! ninja -C "$build" nelox >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "the build with only the build packages failed" >&2
    exit 1
fi
rm -f "$log"

mapfile -t buildList < <("$root/scripts/setup.sh" list-build)
mapfile -t testList < <("$root/scripts/setup.sh" list-test | tr '|' '\n')
failed=0
for p in "${buildList[@]}"; do
    for t in "${testList[@]}"; do
        if [ "$p" = "$t" ]; then echo "test package $p is in the build list" >&2; failed=1; fi
    done
done

# The build list and everything it pulls in, by name without architecture.
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
              --no-breaks --no-replaces --no-enhances "${buildList[@]}" 2>/dev/null |
          grep -v '^ ' | tr -d '<>' | sed 's/:.*//' | sort -u)

. "$root/scripts/owner.sh"

# Headers outside the source and build trees, then the libraries nelox loads.
files=$( { ninja -C "$build" -t deps | sed -n 's/^    //p' | grep '^/' |
           grep -v -e "^$root/" -e "^$build/" || true
         ldd "$build/nelox" | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p'; } |
         xargs -r realpath -s | sort -u)
declare -A owners=()
while read -r f; do
    [ -n "$f" ] || continue
    owner=$(ownerOf "$f")
    if [ -z "$owner" ]; then owner=$(ownerOf "$(realpath "$f")"); fi
    if [ -z "$owner" ]; then echo "no package owns $f" >&2; failed=1; continue; fi
    owners[$owner]+=" $f"
done <<<"$files"
for owner in "${!owners[@]}"; do
    if ! grep -qx "$owner" <<<"$closure"; then
        echo "the build uses $owner, which the build packages do not bring:${owners[$owner]}" | cut -c1-300 >&2
        failed=1
    fi
done
if [ $failed -ne 0 ]; then
    echo "build packages check: FAILED (fix build_packages in scripts/setup.sh)" >&2
    exit 1
fi
echo "build packages check: ${#owners[@]} packages used, all brought by the build list"
