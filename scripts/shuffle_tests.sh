#!/usr/bin/env bash
# Runs every test program of a build in shuffled order, three times over, to
# show that no test leans on what another left behind. Each program is split
# into shards that run at once (every test is in one shard), so the slow
# programs take a fraction of their time. A failure prints the program, the
# shard and the seed; GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX and
# `--gtest_random_seed=SEED` with the same flags repeat the order.
#   scripts/shuffle_tests.sh [BUILD_DIR]   (default build-test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-test}")
shards=${NELOX_SHUFFLE_SHARDS:-4}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export XDG_CONFIG_HOME="$build/tests/no-user-settings"

runs=()
for program in "$build"/tests/test_*; do
    [[ -x $program ]] || continue
    for ((shard = 0; shard < shards; ++shard)); do
        name="$(basename "$program") shard $shard/$shards"
        (cd "$build/tests" && GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
            "$program" --gtest_shuffle --gtest_repeat=3 >"$logs/${name//[ \/]/_}.log" 2>&1) &
        runs+=("$!:$name")
    done
done
status=0
for run in "${runs[@]}"; do
    if ! wait "${run%%:*}"; then
        name=${run#*:}
        echo "shuffle_tests: $name failed in shuffled, repeated order:" >&2
        grep -E 'Randomizing|FAILED|Failure' "$logs/${name//[ \/]/_}.log" | head -40 >&2
        status=1
    fi
done
[[ $status == 0 ]] && echo "shuffle_tests: every test program passes shuffled and repeated 3 times"
exit $status
