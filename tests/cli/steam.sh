# kestrunectl steam reports a Steam installation as the desktop program finds it.
set -euo pipefail
build="$1"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# No Steam at all.
export KESTRUNE_STEAM_SYSTEM_TOOL_DIRS="$home/system-tools"  # none of the machine's own
unset STEAM_EXTRA_COMPAT_TOOLS_PATHS
out="$(HOME="$home" "$build/kestrunectl" steam)"
python3 - "$out" <<'PY'
import json, sys
d = json.loads(sys.argv[1])
assert d == {"root": None, "flavour": "native", "libraries": [], "installed": {}, "install_paths": {},
             "users": [], "active_user": None, "compat_tools": [], "compat_mapping": {}, "launch_options": {},
             "play_stats": {}, "shortcuts": [], "compat_tool_sources": {}, "valve_tool_mapping": {}}, d
PY

# A Flatpak Steam with a second library, two accounts and a most recent login.
root="$home/.var/app/com.valvesoftware.Steam/.local/share/Steam"
mkdir -p "$root/steamapps" "$home/games/steamapps" "$root/userdata/111/config" "$root/userdata/222/config" "$root/config"
printf '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n\t"1"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n' \
    "$root" "$home/games" > "$root/steamapps/libraryfolders.vdf"
printf '"AppState"\n{\n\t"name"\t\t"Zeta"\n\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"Zeta"\n}\n' > "$root/steamapps/appmanifest_20.acf"
printf '"AppState"\n{\n\t"name"\t\t"alpha"\n\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"Alpha"\n}\n' > "$home/games/steamapps/appmanifest_10.acf"
printf '"users"\n{\n\t"%s"\n\t{\n\t\t"MostRecent"\t\t"1"\n\t}\n}\n' 76561197960265950 > "$root/config/loginusers.vdf"

HOME="$home" "$build/kestrunectl" steam > "$home/out.json"
python3 - "$home" "$root" <<'PY'
import json, sys
home, root = sys.argv[1], sys.argv[2]
d = json.load(open(home + "/out.json"))
assert list(d)[:7] == ["root", "flavour", "libraries", "installed", "install_paths", "users", "active_user"], list(d)
assert d["root"] == root, d["root"]
assert d["flavour"] == "flatpak"
assert d["libraries"] == [root + "/steamapps", home + "/games/steamapps"], d["libraries"]
assert list(d["installed"].items()) == [("10", "alpha"), ("20", "Zeta")], d["installed"]
assert d["install_paths"] == {"10": home + "/games/steamapps/common/Alpha", "20": root + "/steamapps/common/Zeta"}
assert d["users"] == ["111", "222"] and d["active_user"] == "222", d
PY
echo ok
