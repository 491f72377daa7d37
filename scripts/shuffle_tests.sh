#!/usr/bin/env bash
# Runs every test program of a build in shuffled order, three times over, all
# programs at once, to show that no test leans on what another left behind.
# A failure prints the program and the seed; `--gtest_random_seed=SEED` with
# the same flags repeats the order.
#   scripts/shuffle_tests.sh [BUILD_DIR]   (default build-test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-test}")
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export XDG_CONFIG_HOME="$build/tests/no-user-settings"

pids=()
programs=("$build"/tests/test_*)
for program in "${programs[@]}"; do
    [[ -x $program ]] || continue
    (cd "$build/tests" && SECONDS=0 && "$program" --gtest_shuffle --gtest_repeat=3 \
        >"$logs/$(basename "$program").log" 2>&1 && echo "  $(basename "$program"): ${SECONDS} s") &
    pids+=("$!:$(basename "$program")")
done
status=0
for entry in "${pids[@]}"; do
    if ! wait "${entry%%:*}"; then
        name=${entry#*:}
        echo "shuffle_tests: $name failed in shuffled, repeated order:" >&2
        grep -E 'Randomizing|FAILED|Failure' "$logs/$name.log" | head -40 >&2
        status=1
    fi
done
[[ $status == 0 ]] && echo "shuffle_tests: ${#pids[@]} test programs pass shuffled and repeated 3 times"
exit $status
