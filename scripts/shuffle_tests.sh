#!/usr/bin/env bash
# Runs every test program of a build in shuffled order, three times over, all
# programs at once, to show that no test leans on what another left behind.
# The random walks take fewer keys here: their order is what counts, and the
# full walks run in the normal suite. A failure prints the program and the
# seed; `--gtest_random_seed=SEED` with the same flags repeats the order.
#   scripts/shuffle_tests.sh [BUILD_DIR]   (default build-test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-test}")
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export XDG_CONFIG_HOME="$build/tests/no-user-settings" NELOX_WALK_KEYS=${NELOX_WALK_KEYS:-300}

pids=()
programs=("$build"/tests/test_*)
for program in "${programs[@]}"; do
    [[ -x $program ]] || continue
    (cd "$build/tests" && "$program" --gtest_shuffle --gtest_repeat=3 \
        >"$logs/$(basename "$program").log" 2>&1) &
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
