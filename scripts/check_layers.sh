#!/usr/bin/env bash
# Fails when a file under src/ includes, directly or through other headers, a
# header from a folder above its own. The compiler resolves every include
# (so spacing and relative paths count as the compiler sees them); folders on
# one line of the order may include each other. Calls the linker cannot see
# through headers are its own check (the NELOX_LAYER_CHECK build).
set -euo pipefail
cd "$(dirname "$0")/../src"
src=$(pwd -P)
layers=(base platform "catalog scan" "screen devices" "settings dialogs" "browser errors" shell)
compiler=${CXX:-c++}

level() {
    local i name
    for i in "${!layers[@]}"; do
        for name in ${layers[$i]}; do
            if [[ $name == "$1" ]]; then echo "$i"; return; fi
        done
    done
    echo "unknown"
}

# Prints "FILE HEADER" for every header under src/ that FILE pulls in.
dependencies() {
    "$compiler" -x c++ -std=c++20 -I"$src" -MM -MG "$1" 2>/dev/null |
        tr -d '\\' | tr ' ' '\n' | grep -v ':$' | sed '/^$/d' |
        while read -r header; do
            header=$(realpath -m "$header")
            [[ $header == "$src"/* ]] && echo "$1 ${header#"$src"/}"
        done
}
export -f dependencies
export compiler src

status=0
for dir in */; do
    dir=${dir%/}
    if [[ $(level "$dir") == unknown ]]; then
        echo "check_layers: src/$dir has no place in the layer order" >&2
        status=1
    fi
done
while read -r file header; do
    from=$(level "${file%%/*}")
    to=$(level "${header%%/*}")
    [[ $from == unknown ]] && continue
    if [[ $to == unknown || $to -gt $from ]]; then
        echo "check_layers: $file includes $header, a higher layer" >&2
        status=1
    fi
done < <(find . -mindepth 2 \( -name '*.cpp' -o -name '*.h' \) -printf '%P\n' | sort |
         xargs -P "$(nproc)" -I{} bash -c 'dependencies "$1"' _ {})
exit $status
