# kestrunectl's command-line conventions: every command answers --help with its own usage
# (status 0), "--" ends the options, an argument too many is a usage error (status 2), and
# the bash completion offers the commands, a command's options and the game keys of the
# library, read from the program itself. The zsh and fish completions at least parse.
set -euo pipefail
build="$1"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
ctl="$build/kestrunectl"

mapfile -t demo_env < <(python3 "$source_dir/scripts/demo-home" "$tmp/demo")
export "${demo_env[@]}"

commands="$("$ctl" --help | awk '/^Commands:/ {on = 1; next} on && /^$/ {exit} on && /^  [a-z]/ {print $1}')"
[ "$(wc -l <<<"$commands")" -ge 20 ] || fail "--help lists only: $commands"
for command in $commands; do
    out="$("$ctl" "$command" --help)" || fail "$command --help exits with $?"
    [[ "$(head -n 1 <<<"$out")" == "usage: kestrunectl $command"* ]] || fail "$command --help says: $out"
    [ "$("$ctl" "$command" -h)" = "$out" ] || fail "$command -h differs from --help"
done

# An extra argument is a usage error, for commands without arguments and with some.
for call in "games extra" "steam extra" "system extra" "debug extra" "apply-global extra" "show 620 extra" \
            "check-update https://a.example/ https://b.example/" "update https://a.example/ extra" "vdf-to-json a b"; do
    set +e
    # shellcheck disable=SC2086
    err="$("$ctl" $call 2>&1 >/dev/null)"
    status=$?
    set -e
    [ "$status" = 2 ] || fail "'$call' exits with $status"
    grep -q '^usage: kestrunectl ' <<<"$err" || fail "'$call' prints no usage: $err"
done

# After "--" a word that starts with dashes is an argument: a file, not an option.
printf '"a"\n{\n\t"b"\t\t"c"\n}\n' > "$tmp/--x.vdf"
(cd "$tmp" && "$ctl" vdf-to-json -- --x.vdf) | grep -q '"b": "c"' || fail "vdf-to-json -- --x.vdf"
set +e
(cd "$tmp" && "$ctl" vdf-to-json --x.vdf >/dev/null 2>&1)
status=$?
set -e
[ "$status" = 2 ] || fail "vdf-to-json --x.vdf (an unknown option) exits with $status"
# And --help after "--" is an argument too.
set +e
"$ctl" show -- --help >/dev/null 2>&1
status=$?
set -e
[ "$status" = 1 ] || fail "show -- --help looked for help (status $status)"

# ---- completions ----------------------------------------------------------------------------
complete_line() {
    # The words of a command line being completed; the last one is the word under the cursor.
    env PATH="$build:$PATH" bash -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 ))
        _kestrunectl
        printf "%s\n" "${COMPREPLY[@]}"' _ "$source_dir/packaging/completions/kestrunectl.bash" "$@"
}
complete_line kestrunectl ga | grep -qx games || fail "bash completion does not offer games"
complete_line kestrunectl "" | grep -qx set-proton || fail "bash completion does not offer every command"
complete_line kestrunectl monitor --c | grep -qx -- --count || fail "bash completion does not offer monitor --count"
keys="$(complete_line kestrunectl show "")"
grep -qx 620 <<<"$keys" || fail "bash completion does not offer the key 620: $keys"
grep -q '^heroic:' <<<"$keys" || fail "bash completion does not offer Heroic keys: $keys"
[ -z "$(complete_line kestrunectl games "")" ] || fail "bash completion offers words to a command without arguments"

if command -v zsh >/dev/null; then zsh -n "$source_dir/packaging/completions/_kestrunectl" || fail "zsh completion"; fi
if command -v fish >/dev/null; then fish -n "$source_dir/packaging/completions/kestrunectl.fish" || fail "fish completion"; fi
echo "conventions OK"
