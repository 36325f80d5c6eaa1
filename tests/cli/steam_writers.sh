# kestrunectl steam shows what the Steam writers work on: tools, the Proton mapping, launch
# options, play numbers and non-Steam shortcuts of the active account.
set -euo pipefail
build="$1"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

root="$home/.local/share/Steam"
user="$root/userdata/4242/config"
mkdir -p "$root/steamapps/common/Proton 6.3" "$root/steamapps/common/Proton - Experimental" \
    "$root/compatibilitytools.d/GE-Proton9-20" "$root/config" "$user"
printf '"compatibilitytools"\n{\n\t"compat_tools"\n\t{\n\t\t"GE-Proton9-20"\n\t\t{\n\t\t\t"display_name"\t\t"GE-Proton9-20"\n\t\t}\n\t}\n}\n' \
    > "$root/compatibilitytools.d/GE-Proton9-20/compatibilitytool.vdf"
printf '"InstallConfigStore"\n{\n\t"Software"\n\t{\n\t\t"Valve"\n\t\t{\n\t\t\t"Steam"\n\t\t\t{\n\t\t\t\t"CompatToolMapping"\n\t\t\t\t{\n\t\t\t\t\t"3000000000"\n\t\t\t\t\t{\n\t\t\t\t\t\t"name"\t\t"GE-Proton9-20"\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n' \
    > "$root/config/config.vdf"
printf '"UserLocalConfigStore"\n{\n\t"Software"\n\t{\n\t\t"Valve"\n\t\t{\n\t\t\t"Steam"\n\t\t\t{\n\t\t\t\t"apps"\n\t\t\t\t{\n\t\t\t\t\t"620"\n\t\t\t\t\t{\n\t\t\t\t\t\t"LaunchOptions"\t\t"FOO=\\"a b\\" %%command%%"\n\t\t\t\t\t\t"Playtime"\t\t"90"\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n' \
    > "$user/localconfig.vdf"
python3 - "$user/shortcuts.vdf" <<'PY'
import struct, sys
def text(k, v): return b"\x01" + k.encode() + b"\x00" + v.encode() + b"\x00"
def num(k, v): return b"\x02" + k.encode() + b"\x00" + struct.pack("<i", v)
def block(k, body): return b"\x00" + k.encode() + b"\x00" + body + b"\x08"
entry = block("0", num("appid", -1294967296) + text("AppName", "Tool") + text("Exe", '"/opt/tool/Tool.exe"')
              + text("LaunchOptions", "-x") + num("IsHidden", 0))
open(sys.argv[1], "wb").write(block("shortcuts", entry) + b"\x08")
PY

export KESTRUNE_STEAM_SYSTEM_TOOL_DIRS="$home/system-tools"  # none of the machine's own
unset STEAM_EXTRA_COMPAT_TOOLS_PATHS
HOME="$home" "$build/kestrunectl" steam > "$home/out.json"
python3 - "$home/out.json" "$root" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
root = sys.argv[2]
assert list(d)[7:] == ["compat_tools", "compat_mapping", "launch_options", "play_stats", "shortcuts",
                      "compat_tool_sources", "valve_tool_mapping"], list(d)
assert d["compat_tools"] == [["GE-Proton9-20", "GE-Proton9-20", "ge"],
                             ["proton_experimental", "Proton - Experimental", "valve"],
                             ["proton_63", "Proton 6.3", "valve"]], d["compat_tools"]
assert d["compat_tool_sources"] == {
    "GE-Proton9-20": {"source": "user", "path": root + "/compatibilitytools.d/GE-Proton9-20"},
    "proton_experimental": {"source": "valve", "path": root + "/steamapps/common/Proton - Experimental"},
    "proton_63": {"source": "valve", "path": root + "/steamapps/common/Proton 6.3"}}, d["compat_tool_sources"]
assert d["compat_mapping"] == {"3000000000": "GE-Proton9-20"}, d["compat_mapping"]
assert d["launch_options"] == {"620": 'FOO="a b" %command%'}, d["launch_options"]
assert d["play_stats"] == {"620": {"last": 0, "minutes": 90, "recent": 0}}, d["play_stats"]
assert d["shortcuts"] == [{"index": "0", "appid": 3000000000, "name": "Tool", "exe": "/opt/tool/Tool.exe",
                           "start_dir": "", "launch_options": "-x", "last_played": 0, "hidden": False,
                           "owner": "", "windows": True}], d["shortcuts"]
PY
echo ok
