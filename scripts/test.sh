#!/usr/bin/env bash
# Sets everything up, checks that includes follow the layers, builds with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test: a
# bounded run of every fuzz target (where clang is there to build them), then
# the test suite, whose summary ends the output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check_layers.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNELOX_SANITIZE=ON \
      -DNELOX_TEST_FATAL=ON >/dev/null
ninja -C build-test
if command -v clang++ >/dev/null; then fuzz/run.sh 15; fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-test --output-on-failure -j "$(nproc)"
