# The Steam layouts users have, each in a home of its own, read through kestrunectl as Steam
# itself reads them: a Flatpak Steam with and without its extensions, Snap's hidden-folder
# root, SteamApps and library paths in another letter case, a root linked from ~/.steam/steam,
# tools in extra and system folders, Valve's forced tools in appinfo.vdf, and the older
# manifests' UserConfig/name.
set -euo pipefail
build="$1"
top="$(mktemp -d)"
trap 'rm -rf "$top"' EXIT
ctl="$build/kestrunectl"

# Only what each home holds: no tool folders, Flatpak installation or programs of this machine.
export KESTRUNE_STEAM_SYSTEM_TOOL_DIRS="$top/none"
export FLATPAK_SYSTEM_DIR="$top/no-flatpak"
unset STEAM_EXTRA_COMPAT_TOOLS_PATHS XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME FLATPAK_USER_DIR

# A root with one game (app id, name, installdir) and a signed-in account.
steam_root() {  # root app name
    mkdir -p "$1/steamapps" "$1/userdata/12345678/config" "$1/config"
    printf '"AppState"\n{\n\t"appid"\t\t"%s"\n\t"name"\t\t"%s"\n\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"%s"\n}\n' \
        "$2" "$3" "$3" > "$1/steamapps/appmanifest_$2.acf"
    printf '"users"\n{\n\t"76561197972611406"\n\t{\n\t\t"MostRecent"\t\t"1"\n\t}\n}\n' > "$1/config/loginusers.vdf"
}
tool() {  # folder internal display
    mkdir -p "$1"
    printf '"compatibilitytools"\n{\n\t"compat_tools"\n\t{\n\t\t"%s"\n\t\t{\n\t\t\t"install_path"\t\t"."\n\t\t\t"display_name"\t\t"%s"\n\t\t}\n\t}\n}\n' \
        "$2" "$3" > "$1/compatibilitytool.vdf"
}
flatpak_app() {  # installation id branch [file...]
    local active="$1/app/$2/x86_64/stable/active"
    mkdir -p "$active/files"
    printf '[Application]\nname=%s\nruntime=org.freedesktop.Platform/x86_64/%s\n' "$2" "$3" > "$active/metadata"
    ln -s x86_64/stable "$1/app/$2/current"
    shift 3
    for file in "$@"; do mkdir -p "$(dirname "$active/files/$file")"; : > "$active/files/$file"; done
}
flatpak_extension() {  # installation id branch
    mkdir -p "$1/runtime/$2/x86_64/$3/active/files"
}
run() { HOME="$1" PATH="$top/bin:$PATH" "$ctl" "${@:2}"; }
check() {  # file, python code over d
    python3 - "$1" "$2" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
exec(sys.argv[2])
PY
}

# The host has every tool: only a sandbox can take one away.
mkdir -p "$top/bin"
for program in mangohud gamescope gamemoderun; do printf '#!/bin/sh\nexit 0\n' > "$top/bin/$program"; chmod +x "$top/bin/$program"; done

# ---- Flatpak Steam, without and with the extensions -------------------------------------------
for with in no yes; do
    home="$top/flatpak-$with"
    root="$home/.var/app/com.valvesoftware.Steam/.local/share/Steam"
    steam_root "$root" 220 "Half-Life 2"
    flatpak_app "$home/.local/share/flatpak" com.valvesoftware.Steam 23.08 bin/gamemoderun
    if [ "$with" = yes ]; then
        flatpak_extension "$home/.local/share/flatpak" org.freedesktop.Platform.VulkanLayer.MangoHud 23.08
        flatpak_extension "$home/.local/share/flatpak" com.valvesoftware.Steam.Utility.gamescope stable
    fi
    run "$home" steam > "$home/steam.json"
    check "$home/steam.json" "assert d['flavour'] == 'flatpak' and d['root'] == '$root', d"
    run "$home" show 220 > "$home/show.json"
    if [ "$with" = no ]; then
        check "$home/show.json" "
assert d['why_not']['mangohud'] == 'Needs the Flatpak extension org.freedesktop.Platform.VulkanLayer.MangoHud — this game runs inside Steam\'s Flatpak.', d['why_not']
assert 'gamemode' not in d['why_not'], d['why_not']"
    else
        check "$home/show.json" "assert 'mangohud' not in d['why_not'] and 'gamemode' not in d['why_not'], d['why_not']"
    fi
done

# ---- Snap's hidden-folder layout ---------------------------------------------------------------
home="$top/snap"
root="$home/.snap/data/steam/common/.local/share/Steam"
steam_root "$root" 220 "Half-Life 2"
run "$home" steam > "$home/steam.json"
check "$home/steam.json" "assert (d['root'], d['flavour'], d['installed']) == ('$root', 'snap', {'220': 'Half-Life 2'}), d"

# ---- SteamApps, a library path in another case, UserConfig/name -------------------------------
home="$top/case"
root="$home/.local/share/Steam"
mkdir -p "$root/SteamApps" "$home/Games/SteamLibrary/steamapps"
printf '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n\t"1"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n' \
    "$root" "$home/games/steamlibrary" > "$root/SteamApps/libraryfolders.vdf"
printf '"AppState"\n{\n\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"Old"\n\t"UserConfig"\n\t{\n\t\t"name"\t\t"Old Game"\n\t}\n}\n' \
    > "$root/SteamApps/appmanifest_107.acf"
printf '"AppState"\n{\n\t"name"\t\t"Portal 2"\n\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"Portal 2"\n}\n' \
    > "$home/Games/SteamLibrary/steamapps/appmanifest_620.acf"
run "$home" steam > "$home/steam.json"
check "$home/steam.json" "
assert d['libraries'] == ['$root/SteamApps', '$home/Games/SteamLibrary/steamapps'], d['libraries']
assert d['installed'] == {'107': 'Old Game', '620': 'Portal 2'}, d['installed']"
run "$home" games > "$home/games.json"
check "$home/games.json" "assert [(g['key'], g['name']) for g in d] == [('107', 'Old Game'), ('620', 'Portal 2')], d"

# ---- A root linked from ~/.steam/steam, read once ----------------------------------------------
home="$top/linked"
root="$home/.local/share/Steam"
steam_root "$root" 220 "Half-Life 2"
mkdir -p "$home/.steam"
ln -s "$root" "$home/.steam/steam"
ln -s "$root" "$home/.steam/root"
printf '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n' "$root" > "$root/steamapps/libraryfolders.vdf"
tool "$root/compatibilitytools.d/GE-Proton10-3" GE-Proton10-3 GE-Proton10-3
run "$home" steam > "$home/steam.json"
check "$home/steam.json" "
assert d['root'] == '$home/.steam/steam' and d['libraries'] == ['$home/.steam/steam/steamapps'], d['libraries']
assert d['compat_tools'] == [['GE-Proton10-3', 'GE-Proton10-3', 'ge']], d['compat_tools']"

# ---- Tools from extra and system folders, one of them picked; Valve's forced tools ------------
home="$top/tools"
root="$home/.local/share/Steam"
steam_root "$root" 220 "Half-Life 2"
printf '"AppState"\n{\n\t"name"\t\t"Cyberpunk 2077"\n\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"Cyberpunk 2077"\n}\n' \
    > "$root/steamapps/appmanifest_1091500.acf"
mkdir -p "$root/steamapps/common/Proton 9.0"
printf '"InstallConfigStore"\n{\n\t"Software"\n\t{\n\t\t"Valve"\n\t\t{\n\t\t\t"Steam"\n\t\t\t{\n\t\t\t\t"CompatToolMapping"\n\t\t\t\t{\n\t\t\t\t\t"0"\n\t\t\t\t\t{\n\t\t\t\t\t\t"name"\t\t"proton_9"\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n' \
    > "$root/config/config.vdf"
tool "$top/extra/GE-Proton10-3" GE-Proton10-3 "GE-Proton10-3"
tool "$top/system-tools/proton-cachyos" proton-cachyos "Proton-CachyOS"
python3 - "$root/appcache/appinfo.vdf" <<'PY'
import struct, sys, os
keys = []
def key(k):
    if k not in keys: keys.append(k)
    return struct.pack('<I', keys.index(k))
def kv(tree):
    out = b''
    for k, v in tree:
        out += (b'\x00' + key(k) + kv(v)) if isinstance(v, list) else (b'\x01' + key(k) + v.encode() + b'\0')
    return out + b'\x08'
manifest = [("appinfo", [("extended", [("app_mappings", [("1091500", [("appid", "1091500"), ("tool", "proton_experimental")])]),
                                       ("compat_tools", [("proton_experimental", [("display_name", "Proton Experimental")])])])])]
body = struct.pack('<IIQ', 2, 1700000000, 0) + b'\x11' * 20 + struct.pack('<I', 5) + b'\x22' * 20 + kv(manifest)
entries = struct.pack('<II', 891390, len(body)) + body + struct.pack('<I', 0)
table = struct.pack('<I', len(keys)) + b''.join(k.encode() + b'\0' for k in keys)
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
open(sys.argv[1], 'wb').write(struct.pack('<IIQ', 0x07564429, 1, 16 + len(entries)) + entries + table)
PY
export STEAM_EXTRA_COMPAT_TOOLS_PATHS="$top/extra"
export KESTRUNE_STEAM_SYSTEM_TOOL_DIRS="$top/system-tools"
before="$(find "$top/system-tools" -type f -exec sha256sum {} + | sort)"
run "$home" steam > "$home/steam.json"
check "$home/steam.json" "
assert [t[0] for t in d['compat_tools']] == ['proton-cachyos', 'GE-Proton10-3', 'proton_9'], d['compat_tools']
assert d['compat_tool_sources']['proton-cachyos'] == {'source': 'system', 'path': '$top/system-tools/proton-cachyos'}
assert d['compat_tool_sources']['GE-Proton10-3']['source'] == 'extra'
assert d['valve_tool_mapping'] == {'1091500': 'proton_experimental'}, d['valve_tool_mapping']"
run "$home" show 1091500 > "$home/show.json"
check "$home/show.json" "assert d['proton'] == [None, 'valve'] and d['proton_by_valve'] == 'proton_experimental', d['proton']"
run "$home" show 220 > "$home/show.json"
check "$home/show.json" "assert d['proton_by_valve'] is None, d"
run "$home" set-proton 220 proton-cachyos > "$home/set.json"
check "$home/set.json" "assert d['proton'] == ['proton-cachyos', 'cachy'], d"
run "$home" show 220 > "$home/show.json"
check "$home/show.json" "assert d['proton'] == ['proton-cachyos', 'cachy'], d['proton']"
[ "$(find "$top/system-tools" -type f -exec sha256sum {} + | sort)" = "$before" ] || { echo "the system folder changed"; exit 1; }
echo ok
