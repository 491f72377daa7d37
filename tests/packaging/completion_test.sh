#!/usr/bin/env bash
# The bash completion, run as bash runs it: completion_test.sh COMPLETION NELOX
set -uo pipefail
completion=$1
nelox=$2
. "$completion"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir sub 'two words'
touch a.CAT b.cat Notes.txt sub/in.CAT 'two words/x.cat'
failed=0

# complete WORD... : what _nelox offers for the last word, sorted, one line.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _nelox
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}

expect() {
    local want=$1
    shift
    local got
    got=$(complete_words "$@")
    if [ "$got" != "$want" ]; then
        echo "FAIL: completing '$*' gave '$got', expected '$want'"
        failed=1
    fi
}

# Catalog files in any case, and directories to go into; other files not.
expect "a.CAT b.cat sub two words" "$nelox" ""
expect "sub/in.CAT" "$nelox" "sub/"
expect "two words/x.cat" "$nelox" --memory 8M "two words/"
# Options as --help names them, the new ones included.
expect "--printer" "$nelox" --pri
expect "--drive" "$nelox" --dr
expect "--help" "$nelox" --he
# The values of options that take one.
expect "csv json jsonl paths text" "$nelox" --find x --format ""
expect "A=sub" "$nelox" --drive A=su
expect "" "$nelox" --memory ""
expect "Notes.txt" "$nelox" --printer No

if [ $failed -ne 0 ]; then exit 1; fi
echo "bash completion: all cases passed"
