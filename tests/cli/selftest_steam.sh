# The self-test counts the games of a Steam installation found in the home folder.
set -euo pipefail
build="$1"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

library="$home/.local/share/Steam/steamapps"
mkdir -p "$library"
manifest() {  # app id, name, state flags
    printf '"AppState"\n{\n\t"appid"\t\t"%s"\n\t"name"\t\t"%s"\n\t"StateFlags"\t\t"%s"\n\t"installdir"\t\t"%s"\n}\n' \
        "$1" "$2" "$3" "$2" > "$library/appmanifest_$1.acf"
}
manifest 10 "Counter-Strike" 4
manifest 220 "Half-Life 2" 6
manifest 440 "Team Fortress 2" 2  # still downloading: not counted
# Steam counts as found once it has an account that signed in.
mkdir -p "$home/.local/share/Steam/userdata/12345678/config" "$home/.local/share/Steam/config"
printf '"users"\n{\n\t"76561197972611406"\n\t{\n\t\t"MostRecent"\t\t"1"\n\t}\n}\n' \
    > "$home/.local/share/Steam/config/loginusers.vdf"

line="$(HOME="$home" "$build/kestrune" --selftest 2>/dev/null | tail -n 1)"
echo "$line"
pattern='  games: 2 \(Steam\)  '
[[ "$line" =~ $pattern ]] || { echo "expected 2 Steam games in: $line"; exit 1; }
