#!/usr/bin/env bash
# Sets everything up, checks that includes follow the layers, builds with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test: the
# checks that the build packages suffice and that the Debian package installs
# and runs, a bounded run of every fuzz target
# (where clang has its fuzzing runtime), every test program shuffled and
# repeated, then the test suite, whose summary ends the output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
scripts/check_layers.sh
scripts/check_format.sh
scripts/check_build_packages.sh build-check
scripts/check_package.sh build-check
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNELOX_SANITIZE=ON \
      -DNELOX_TEST_FATAL=ON -DNELOX_WERROR=ON >/dev/null
ninja -C build-test

# Whether clang can link a fuzz target here: some releases package the
# fuzzing runtime apart, or not at all.
canFuzz() {
    command -v clang++ >/dev/null || return 1
    local dir
    dir=$(mktemp -d)
    printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
        'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$dir/t.cpp"
    clang++ -fsanitize=fuzzer "$dir/t.cpp" -o "$dir/t" >/dev/null 2>&1
    local status=$?
    rm -rf "$dir"
    return $status
}
if canFuzz; then
    fuzz/run.sh 15
else
    echo "fuzz runs skipped: clang's fuzzing runtime is not installed (no package for it here)"
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
# Every test program once more, shuffled and repeated: no test leans on another.
shuffled=0
scripts/shuffle_tests.sh build-test || shuffled=1
ctest --test-dir build-test --output-on-failure -j "$(nproc)"
exit $shuffled
