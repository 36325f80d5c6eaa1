# On a home whose ~/.steam/steam links to the Steam root, and whose libraryfolders.vdf names
# the root by its real path (as Steam writes it), the self-test opens each manifest once.
set -euo pipefail
build="$1"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
command -v strace > /dev/null || { echo "strace is missing (scripts/setup.sh installs it)"; exit 1; }

root="$home/.local/share/Steam"
mkdir -p "$root/steamapps" "$home/Games/steamapps" "$root/userdata/12345678/config" "$root/config" "$home/.steam"
ln -s "$root" "$home/.steam/steam"
ln -s "$root" "$home/.steam/root"
printf '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n\t"1"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n\t"2"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n' \
    "$root" "$home/Games" "$home/.steam/steam" > "$root/steamapps/libraryfolders.vdf"
printf '"users"\n{\n\t"76561197972611406"\n\t{\n\t\t"MostRecent"\t\t"1"\n\t}\n}\n' > "$root/config/loginusers.vdf"
for id in $(seq 100 139); do
    library="$root/steamapps"
    [ $((id % 2)) -eq 0 ] && library="$home/Games/steamapps"
    printf '"AppState"\n{\n\t"name"\t\t"Game %s"\n\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"Game %s"\n}\n' "$id" "$id" \
        > "$library/appmanifest_$id.acf"
done

HOME="$home" KESTRUNE_DATA_DIR="$home/data" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" KESTRUNE_NO_UPDATE_CHECK=1 \
    strace -f -qq -e trace=openat,open -o "$home/trace" "$build/kestrune" --selftest > "$home/out" 2>&1
grep -q "games: 40 (Steam)" "$home/out" || { cat "$home/out"; exit 1; }
opened="$(grep -c 'appmanifest_[0-9]*\.acf"' "$home/trace" || true)"
[ "$opened" -eq 40 ] || { echo "manifests opened $opened times for 40 files"; grep appmanifest "$home/trace" | head; exit 1; }
echo ok
