# Bash completion for nelox: its options, the values some of them take, and
# catalog files (*.CAT in any case) and directories for the rest.

_nelox_files() {
    local cur=$1 f
    local IFS=$'\n'
    for f in $(compgen -d -- "$cur"); do COMPREPLY+=("$f"); done
    for f in $(compgen -f -- "$cur"); do
        [[ -f $f && ${f,,} == *.cat ]] && COMPREPLY+=("$f")
    done
}

_nelox() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    local IFS=$'\n'
    case $prev in
    --printer)
        COMPREPLY=($(compgen -W "$(lpstat -a 2>/dev/null | cut -d' ' -f1)" -- "$cur")
                   $(compgen -f -- "$cur"))
        return ;;
    --export)
        COMPREPLY=($(compgen -W $'csv\njson\njsonl' -- "$cur")); return ;;
    --format)
        COMPREPLY=($(compgen -W $'text\ncsv\njson\njsonl\npaths' -- "$cur")); return ;;
    --import)
        COMPREPLY=($(compgen -W $'ncdu\nrclone\nfind\ncsv\njsonl' -- "$cur")); return ;;
    --by)
        COMPREPLY=($(compgen -W $'name,size\nname,size,date\ncontent\ntype\nextension\nyear\nsize\nvolume' -- "$cur")); return ;;
    --hash)
        COMPREPLY=($(compgen -W $'off\nsample\nfull' -- "$cur")); return ;;
    --has)
        COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --read)
        COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --mount)
        COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --drive)
        # X=PATH: the path part completes as a file name.
        if [[ $cur == ?=* ]]; then
            local f
            for f in $(compgen -f -- "${cur:2}"); do COMPREPLY+=("${cur:0:2}$f"); done
        fi
        return ;;
    --memory|--label|--wait|--partition|--size|--newer|--older|--comment|--volume|--regex|--find|--set-comment|--delete-volume)
        return ;;
    --type)
        COMPREPLY=($(compgen -W "image audio video document" -- "$cur")); return ;;
    --taken-after|--taken-before|--meta)
        return ;;
    esac
    if [[ $cur == -* ]]; then
        # The options as this nelox's --help names them.
        COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" --help 2>/dev/null |
                                   grep -o -- '--[a-z][a-z-]*' | sort -u)" -- "$cur"))
        return
    fi
    _nelox_files "$cur"
}
complete -o filenames -F _nelox nelox
