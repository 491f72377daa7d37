#!/usr/bin/env bash
# Sets everything up, builds Nelox and runs it; arguments go to nelox, which
# runs in the directory this script was started from.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" build
log="$(mktemp)"
if ! { cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNELOX_TESTS=OFF &&
       ninja -C "$root/build" nelox; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "nelox: the build failed" >&2
    exit 1
fi
rm -f "$log"
exec "$root/build/nelox" "$@"
