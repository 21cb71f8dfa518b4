# bash completion for tarnwick-cli
_tarnwick_cli() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --format)
            COMPREPLY=($(compgen -W "auto bin ihex srec elfos lbr" -- "$cur"))
            return ;;
        --cpu)
            COMPREPLY=($(compgen -W "1802 1804 1805 1806 1804A 1805A 1806A" -- "$cur"))
            return ;;
        --origin|--entry)
            return ;;
        --system)
            COMPREPLY=($(compgen -W "elfos idiot4" -- "$cur") $(compgen -f -- "$cur"))
            return ;;
        -o|--output|--info)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-r --remarks --to-file -o --output --origin --format --fill
            --cpu --asm --entry --info --system --xref --report --list --lf --crlf -h --help
            --version --" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _tarnwick_cli tarnwick-cli
