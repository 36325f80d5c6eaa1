# fish completion for kestrunectl. The commands and their options are read from the program's
# own help, and game keys from `kestrunectl games`, so the completion always matches the
# installed version.

function __kestrunectl_commands
    kestrunectl --help 2>/dev/null | awk '/^Commands:/ {on = 1; next} on && /^$/ {exit} on && /^  [a-z]/ {print $1}'
end

function __kestrunectl_usage
    set -l words (commandline -opc)
    kestrunectl $words[2] --help 2>/dev/null | head -n 1
end

function __kestrunectl_options
    __kestrunectl_usage | string match -a -r -- '--[a-z-]+'
    echo --help
end

function __kestrunectl_wants_key
    set -l words (commandline -opc)
    test (count $words) -eq 2; and string match -q -- '* KEY*' (__kestrunectl_usage)
end

function __kestrunectl_keys
    kestrunectl games 2>/dev/null | string match -r -g -- '^\s*"key": "(.*)",?$'
end

complete -c kestrunectl -f
complete -c kestrunectl -n __fish_use_subcommand -a '(__kestrunectl_commands)'
complete -c kestrunectl -n __fish_use_subcommand -l help -d 'show the help'
complete -c kestrunectl -n __fish_use_subcommand -l version -d 'show the version'
complete -c kestrunectl -n 'not __fish_use_subcommand; and string match -q -- "-*" (commandline -ct)' -a '(__kestrunectl_options)'
complete -c kestrunectl -n __kestrunectl_wants_key -a '(__kestrunectl_keys)'
