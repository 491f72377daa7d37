#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs every one of them for a
# bounded time, each on a copy of its own seed corpus: fuzz/run.sh [SECONDS]
# (default 60 per target). Fails when any target finds a crash, a leak or a
# timeout; the inputs that did it are kept in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C build-fuzz >/dev/null

# The seed corpus of each target; a target not named here starts empty.
corpusOf() {
    case "$1" in
    catalog_reader) echo fuzz/corpus ;;
    archive_reader) echo fuzz/corpus-archive ;;
    fat_image) echo fuzz/corpus-fat ;;
    defaults_file) echo fuzz/corpus-defaults ;;
    library_archive) echo fuzz/corpus-library ;;
    worker_protocol) echo fuzz/corpus-worker-protocol ;;
    file_system_image) echo fuzz/corpus-file-system ;;
    list_import) echo fuzz/corpus-lists ;;
    media_details) echo fuzz/corpus-media ;;
    details_store) echo fuzz/corpus-details ;;
    esac
}

# libarchive allocates what a header claims before it finds the data
# missing (cpio sizes run to 11 octal digits, 8 GiB: 7.38 GB have been
# seen); untouched, that costs no memory, and such an archive ends as
# damaged when the data is not there, so its target may ask for that much.
mallocLimitOf() {
    case "$1" in
    library_archive) echo 8400 ;;
    # The Sleuth Kit does the same with a damaged file system's claims (842 MB
    # seen, calloc'd and untouched); in the worker its memory limit ends such
    # an image as damaged.
    file_system_image) echo 4096 ;;
    *) echo 512 ;;
    esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=build-fuzz/findings
failed=()
for source in fuzz/*.cpp; do
    name=$(basename "$source" .cpp)
    corpus="$work/$name"
    mkdir -p "$corpus" "$work/artifacts-$name"
    seeds=$(corpusOf "$name")
    [ -n "$seeds" ] && cp -r "$seeds"/. "$corpus"/
    echo "fuzz_$name: ${seconds}s"
    if ! build-fuzz/"fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -malloc_limit_mb="$(mallocLimitOf "$name")" -detect_leaks=1 -print_final_stats=0 \
            -artifact_prefix="$work/artifacts-$name/" "$corpus" >"$work/$name.log" 2>&1; then
        mkdir -p "$findings"
        cp "$work/artifacts-$name"/* "$findings"/ 2>/dev/null || true
        grep -E "broken:|ERROR:|SUMMARY:" "$work/$name.log" | head -5 >&2 || true
        echo "fuzz_$name failed; its log ends:" >&2
        tail -n 5 "$work/$name.log" >&2
        failed+=("$name")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (inputs in $findings/)" >&2
    exit 1
fi
