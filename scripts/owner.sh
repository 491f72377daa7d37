# Sourced by the package checks: ownerOf PATH prints the Debian package that
# installed PATH, without architecture, or nothing. With /usr merged a file
# may be registered under /lib or /usr/lib whichever way it was reached.
ownerOf() {
    local path candidates owner
    path=$1
    candidates=("$path" "/usr$path" "${path#/usr}")
    for path in "${candidates[@]}"; do
        owner=$(dpkg -S "$path" 2>/dev/null | head -n 1 | sed 's/[:,].*//') || true
        if [ -n "$owner" ]; then echo "$owner"; return; fi
    done
}
