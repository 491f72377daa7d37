#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs the catalog reader's for a
# bounded time: fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C build-fuzz >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build-fuzz/fuzz_catalog_reader -max_total_time="$seconds" -timeout=10 "$work" fuzz/corpus
