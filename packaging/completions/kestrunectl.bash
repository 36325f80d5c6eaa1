# bash completion for kestrunectl. The commands and their options are read from the program's
# own help, and game keys from `kestrunectl games`, so the completion always matches the
# installed version.

_kestrunectl_commands() {
    kestrunectl --help 2>/dev/null | awk '/^Commands:/ {on = 1; next} on && /^$/ {exit} on && /^  [a-z]/ {print $1}'
}

_kestrunectl_keys() {
    kestrunectl games 2>/dev/null | sed -n 's/^ *"key": "\(.*\)",\{0,1\}$/\1/p'
}

_kestrunectl() {
    local cur="${COMP_WORDS[COMP_CWORD]}" cword="$COMP_CWORD"
    # Game keys hold colons (heroic:legendary:Fish), which bash splits words at.
    if declare -F _get_comp_words_by_ref >/dev/null; then
        local words
        _get_comp_words_by_ref -n : cur words cword
    else
        local words=("${COMP_WORDS[@]}")
    fi
    if [ "$cword" -eq 1 ]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_kestrunectl_commands) --help --version" -- "$cur")
        return
    fi
    local usage
    usage="$(kestrunectl "${words[1]}" --help 2>/dev/null | head -n 1)"
    if [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(grep -o -- '--[a-z-]*' <<<"$usage") --help --" -- "$cur")
        return
    fi
    if [ "$cword" -eq 2 ] && [[ "$usage" == *" KEY"* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_kestrunectl_keys)" -- "$cur")
        declare -F __ltrim_colon_completions >/dev/null && __ltrim_colon_completions "$cur"
        return
    fi
    if [[ "$usage" == *FILE* || "$usage" == *PATH* || "$usage" == *BACKUP* ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

complete -o filenames -F _kestrunectl kestrunectl
