# vdf-to-json and json-to-vdf carry real Steam files through JSON without loss.
set -euo pipefail
build="$1"
ctl="$build/kestrunectl"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A localconfig.vdf as Steam writes it: escaped quotes in a launch string, mixed key case,
# a duplicated key and an empty block.
printf '%s\n' \
    '"UserLocalConfigStore"' '{' \
    '	"Software"' '	{' '		"Valve"' '		{' '			"Steam"' '			{' \
    '				"apps"' '				{' \
    '					"1091500"' '					{' \
    '						"LaunchOptions"		"WINEDLLOVERRIDES=\"dxgi=n,b\" %command% -path \"C:\\\\x\""' \
    '						"LastPlayed"		"1700000000"' \
    '						"Playtime"		"1234"' \
    '					}' \
    '					"220"' '					{' '					}' \
    '				}' \
    '			}' '		}' '	}' \
    '	"friends"' '	{' '		"tag"		"a"' '		"tag"		"b"' '	}' \
    '}' > "$work/localconfig.vdf"

"$ctl" vdf-to-json "$work/localconfig.vdf" > "$work/localconfig.json"
launch="$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["UserLocalConfigStore"]["Software"]["Valve"]["Steam"]["apps"]["1091500"]["LaunchOptions"])' "$work/localconfig.json")"
[ "$launch" = 'WINEDLLOVERRIDES="dxgi=n,b" %command% -path "C:\\x"' ] || fail "launch string read as: $launch"
grep -q '"friends": \[' "$work/localconfig.json" || fail "duplicate keys not kept as pairs"
"$ctl" json-to-vdf "$work/localconfig.json" > "$work/localconfig.out.vdf"
cmp "$work/localconfig.vdf" "$work/localconfig.out.vdf" || fail "text round trip changed the file"
# Standard input works as well.
"$ctl" json-to-vdf < "$work/localconfig.json" | cmp - "$work/localconfig.vdf" || fail "stdin round trip"

# A shortcuts.vdf with a negative appid, a float and a 64-bit value: byte-identical.
printf '\000shortcuts\000\0000\000\002appid\000\234\377\377\377\001AppName\000Caf\303\251\000\001Exe\000"/usr/bin/game"\000\001LaunchOptions\000A="b c" %%command%%\000\002IsHidden\000\000\000\000\000\003Scale\000\000\000\200\077\007Big\000\001\002\003\004\005\006\007\010\000tags\000\0010\000favorite\000\010\010\010\010' > "$work/shortcuts.vdf"
"$ctl" vdf-to-json --binary "$work/shortcuts.vdf" > "$work/shortcuts.json"
grep -q '"appid": -100,' "$work/shortcuts.json" || fail "appid not read as -100"
grep -q '"Scale": \[' "$work/shortcuts.json" || fail "float not kept"
"$ctl" json-to-vdf --binary "$work/shortcuts.json" > "$work/shortcuts.out.vdf"
cmp "$work/shortcuts.vdf" "$work/shortcuts.out.vdf" || fail "binary round trip changed the file"

# Damaged input is one line on standard error and status 1, never a crash.
printf '"a"\n{\n"b" "1"\n' > "$work/broken.vdf"
set +e
err="$("$ctl" vdf-to-json "$work/broken.vdf" 2>&1 >/dev/null)"
status=$?
set -e
[ "$status" -eq 1 ] || fail "status $status for a damaged file"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "more than one error line: $err"
[[ "$err" == "kestrunectl: "*"line 4: the file ends before the block opened on line 2 is closed"* ]] || fail "error: $err"
set +e
printf '{"a": 1.5}' | "$ctl" json-to-vdf >/dev/null 2>&1
status=$?
set -e
[ "$status" -eq 1 ] || fail "status $status for a fraction"
# The KeyValues commands need nothing but the kestrunectl program itself; the other commands
# come from the library beside it, and without that library they say what is missing.
alone="$work/alone"
mkdir "$alone"
cp "$ctl" "$alone/"
"$alone/kestrunectl" vdf-to-json "$work/localconfig.vdf" | cmp - "$work/localconfig.json" || fail "vdf-to-json needs more than itself"
"$alone/kestrunectl" json-to-vdf --binary "$work/shortcuts.json" | cmp - "$work/shortcuts.vdf" || fail "json-to-vdf needs more than itself"
cp "$build/tests/libmissing_dependency_probe.so" "$alone/libkestrunectl_commands.so.broken"
for library in missing broken; do
    [ "$library" = missing ] || mv "$alone/libkestrunectl_commands.so.broken" "$alone/libkestrunectl_commands.so"
    set +e
    err="$("$alone/kestrunectl" games 2>&1 >/dev/null)"
    status=$?
    set -e
    [ "$status" -eq 1 ] || fail "status $status with the commands library $library"
    case "$library" in
        missing) expected="kestrunectl: Missing dependency: $alone/libkestrunectl_commands.so. Reinstall Kestrune"* ;;
        broken) expected="kestrunectl: Missing dependency: libkestrune_fake_dependency.so. Reinstall Kestrune"* ;;
    esac
    [[ "$err" == $expected ]] || fail "with the commands library $library: $err"
done
echo "ok"
