#!/usr/bin/env bash
# Every option that nelox --help names is described in the manual page, and
# the page reads without warnings: man_page_test.sh MANPAGE NELOX
set -uo pipefail
page=$1
nelox=$2
failed=0
for option in $("$nelox" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    # roff writes each - of an option as \-
    if ! grep -qF -- "${option//-/\\-}" "$page"; then
        echo "FAIL: $option is in --help but not in the manual page"
        failed=1
    fi
done
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "FAIL: the manual page has warnings: $warnings"
    failed=1
fi
[ $failed -eq 0 ] && echo "manual page: every option of --help is there"
exit $failed
