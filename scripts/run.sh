#!/usr/bin/env bash
# Sets everything up, builds Nelox and runs it; arguments go to nelox.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNELOX_TESTS=OFF >/dev/null
ninja -C build nelox >/dev/null
cd - >/dev/null
exec "$(dirname "$0")/../build/nelox" "$@"
