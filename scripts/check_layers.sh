#!/usr/bin/env bash
# Fails when a folder under src/ includes a header from a folder above it.
# Folders on one line of the order may include each other.
set -euo pipefail
cd "$(dirname "$0")/../src"
layers=(base screen platform "catalog scan settings" "browser errors" shell)

level() {
    local i
    for i in "${!layers[@]}"; do
        for name in ${layers[$i]}; do
            if [[ $name == "$1" ]]; then echo "$i"; return; fi
        done
    done
    echo "unknown"
}

status=0
for dir in */; do
    dir=${dir%/}
    from=$(level "$dir")
    if [[ $from == unknown ]]; then
        echo "check_layers: src/$dir has no place in the layer order" >&2
        status=1
        continue
    fi
    while IFS=: read -r file line include; do
        target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$include")
        to=$(level "$target")
        if [[ $to == unknown || $to -gt $from ]]; then
            echo "check_layers: $file:$line includes $target/, a higher layer" >&2
            status=1
        fi
    done < <(grep -rnE '^#include "[a-z_]+/' "$dir" || true)
done
exit $status
