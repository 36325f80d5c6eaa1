# The service through the built programs, on a home with Steam, Heroic and Lutris at once: the
# self-test counts every launcher's games; kestrunectl save followed by show returns the saved
# state for a game of each launcher, each launcher's file holds it; a global feature switched
# on, applied, switched off and applied again leaves every launcher file as it was; a write
# that needs Steam closed is refused while Steam runs.
set -euo pipefail
build="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
home="$tmp/home"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" KESTRUNE_DATA_DIR="$tmp/data"
ctl="$build/kestrunectl"

python3 - "$home" <<'PY'
import json, os, sqlite3, struct, sys
home = sys.argv[1]
def write(path, text, mode="w"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode) as f:
        f.write(text)

steam = f"{home}/.local/share/Steam"
write(f"{steam}/steamapps/libraryfolders.vdf",
      f'"libraryfolders"\n{{\n\t"0"\n\t{{\n\t\t"path"\t\t"{steam}"\n\t}}\n}}\n')
for app, name in (("1091500", "Cyberpunk 2077"), ("620", "Portal 2"), ("1493710", "Proton Experimental")):
    write(f"{steam}/steamapps/appmanifest_{app}.acf",
          f'"AppState"\n{{\n\t"appid"\t\t"{app}"\n\t"name"\t\t"{name}"\n\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"{name}"\n}}\n')
write(f"{steam}/config/loginusers.vdf", '"users"\n{\n\t"76561197972611406"\n\t{\n\t\t"MostRecent"\t\t"1"\n\t}\n}\n')
config = f"{steam}/userdata/12345678/config"
write(f"{config}/localconfig.vdf",
      '"UserLocalConfigStore"\n{\n\t"Software"\n\t{\n\t\t"Valve"\n\t\t{\n\t\t\t"Steam"\n\t\t\t{\n\t\t\t\t"apps"\n\t\t\t\t{\n'
      '\t\t\t\t\t"1091500"\n\t\t\t\t\t{\n\t\t\t\t\t\t"LaunchOptions"\t\t"gamemoderun %command%"\n\t\t\t\t\t}\n'
      '\t\t\t\t\t"620"\n\t\t\t\t\t{\n\t\t\t\t\t\t"LaunchOptions"\t\t"-novid"\n\t\t\t\t\t}\n'
      '\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n')
def text(k, v): return b"\x01" + k.encode() + b"\x00" + v.encode() + b"\x00"
def num(k, v): return b"\x02" + k.encode() + b"\x00" + struct.pack("<i", v)
def block(k, body): return b"\x00" + k.encode() + b"\x00" + body + b"\x08"
def shortcut(index, appid, name, exe, options):
    return block(index, num("appid", appid - 2**32) + text("AppName", name) + text("Exe", f'"{exe}"')
                 + text("StartDir", '"/opt"') + text("LaunchOptions", options) + num("IsHidden", 0)
                 + num("LastPlayTime", 0))
write(f"{config}/shortcuts.vdf",
      block("shortcuts", shortcut("0", 3123456789, "Windows App", "/opt/app/setup.exe", "")
            + shortcut("1", 2999999999, "Fortnite via Heroic", "/usr/bin/xdg-open", "heroic://launch?appName=Fortnite"))
      + b"\x08", "wb")

heroic = f"{home}/.config/heroic"
write(f"{heroic}/legendaryConfig/legendary/installed.json", json.dumps({
    "Fortnite": {"install_path": "/games/Fortnite", "is_dlc": False, "platform": "Windows", "title": "Fortnite"},
    "Sugar": {"install_path": "/games/Sugar", "is_dlc": False, "platform": "Windows", "title": "Sugar Rush"}}))
write(f"{heroic}/config.json", json.dumps({"defaultSettings": {"wineVersion": {"name": "GE-Proton9-20", "type": "proton"}}}))

lutris_config, lutris_data = f"{home}/.config/lutris", f"{home}/.local/share/lutris"
os.makedirs(lutris_data, exist_ok=True)
db = sqlite3.connect(f"{lutris_data}/pga.db")
db.execute("CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT, slug TEXT, runner TEXT, directory TEXT, "
           "installed INTEGER, configpath TEXT, service TEXT, lastplayed INTEGER, playtime REAL)")
db.execute("INSERT INTO games VALUES (1, 'The Witcher 3', 'the-witcher-3', 'wine', '/games/w3', 1, "
           "'the-witcher-3-1', 'gog', 1700000000, 1.5)")
db.execute("INSERT INTO games VALUES (2, 'Celeste', 'celeste', 'linux', '/games/celeste', 1, 'celeste-2', '', 0, NULL)")
db.commit()
write(f"{lutris_config}/system.yml", "system:\n  disable_screen_saver: true\n")
write(f"{lutris_config}/games/the-witcher-3-1.yml", "game:\n  exe: /games/w3/witcher3.exe\nwine:\n  version: ge-proton\n")
write(f"{lutris_config}/games/celeste-2.yml", "game:\n  exe: /games/celeste/Celeste\n")
PY

# The self-test finds all three launchers and counts their games: Cyberpunk and Portal (the
# Proton build is not a game), one shortcut (the other starts a Heroic game), two Heroic and two
# Lutris games; the five shipped profiles.
line="$("$build/kestrune" --selftest 2>/dev/null | tail -n 1)"
echo "$line"
pattern='^selftest OK — data: .+  gpu: .+  games: 7 \(Steam, Heroic, Lutris\)  profiles: 5  ram: [0-9]+ MiB$'
[[ "$line" =~ $pattern ]] || { echo "unexpected self-test line"; exit 1; }

"$ctl" games > "$tmp/games.json"
python3 - "$tmp/games.json" <<'PY'
import json, sys
games = json.load(open(sys.argv[1]))
keys = [g["key"] for g in games]
assert keys == ["lutris:2", "1091500", "heroic:legendary:Fortnite", "620", "heroic:legendary:Sugar",
                "lutris:1", "shortcut:3123456789"], keys
for g in games:
    assert list(g) == ["key", "name", "source", "store", "runtime", "tool", "tool_vendor", "ref", "art",
                       "badge", "launcher", "has_profile", "tuned", "last_played", "playtime_minutes", "added",
                       "favourite", "hidden"], list(g)
by_key = {g["key"]: g for g in games}
assert by_key["1091500"]["has_profile"] and by_key["1091500"]["tuned"]
assert by_key["620"]["tuned"] and not by_key["lutris:1"]["tuned"]
assert by_key["shortcut:3123456789"]["badge"] == "Non-Steam"
PY

expected='WINEDEBUG=-all DXVK_CONFIG="dxgi.maxFrameRate=90;d3d9.maxFrameRate=90" VKD3D_FRAME_RATE=90 MY_VAR=1 %command% -windowed'
# Lutris keeps Wine quiet by itself, so its game takes the DXVK level, through Lutris's own setting.
for key in 1091500 shortcut:3123456789 heroic:legendary:Fortnite lutris:1; do
    option=wine_debug_off
    wanted="$expected"
    if [ "$key" = lutris:1 ]; then
        option=dxvk_log_none
        wanted="DXVK_LOG_LEVEL=none ${expected#WINEDEBUG=-all }"
    fi
    state='{"options": ["'$option'"], "extra_pre": ["MY_VAR=1"], "extra_post": ["-windowed"], "gamescope": null, "values": {"fps_limit": 90}, "passthrough": null}'
    echo "$state" | "$ctl" save "$key" > "$tmp/save.json"
    "$ctl" show "$key" > "$tmp/show.json"
    python3 - "$tmp/save.json" "$tmp/show.json" "$key" "$wanted" "$option" <<'PY'
import json, sys
saved, shown, key, expected, option = json.load(open(sys.argv[1])), json.load(open(sys.argv[2])), sys.argv[3], sys.argv[4], sys.argv[5]
assert saved == {"preview": expected}, (key, saved)
state = shown["state"]
assert state["options"] == [option], (key, state)
assert state["extra_pre"] == ["MY_VAR=1"] and state["extra_post"] == ["-windowed"], (key, state)
assert state["values"]["fps_limit"] == 90, (key, state)
assert shown["preview"] == expected, (key, shown["preview"])
assert list(shown) == ["game", "state", "preview", "current", "proton", "play_stats", "recommended", "why_not", "warnings",
                       "proton_by_valve"]
PY
done

# Each launcher's own file holds the settings.
steam="$home/.local/share/Steam/userdata/12345678/config"
grep -qF "\"LaunchOptions\""$'\t\t'"\"${expected//\"/\\\"}\"" "$steam/localconfig.vdf"
"$ctl" vdf-to-json --binary "$steam/shortcuts.vdf" > "$tmp/shortcuts.json"
python3 - "$tmp/shortcuts.json" "$home" "$expected" <<'PY'
import json, sys, yaml
shortcuts, home, expected = json.load(open(sys.argv[1])), sys.argv[2], sys.argv[3]
assert shortcuts["shortcuts"]["0"]["LaunchOptions"] == expected
assert shortcuts["shortcuts"]["1"]["LaunchOptions"] == "heroic://launch?appName=Fortnite"
own = json.load(open(f"{home}/.config/heroic/GamesConfig/Fortnite.json"))["Fortnite"]
assert {e["key"]: e["value"] for e in own["enviromentOptions"]} == {
    "WINEDEBUG": "-all", "DXVK_CONFIG": "dxgi.maxFrameRate=90;d3d9.maxFrameRate=90", "VKD3D_FRAME_RATE": "90", "MY_VAR": "1"}, own
assert own["launcherArgs"] == "-windowed", own
doc = yaml.safe_load(open(f"{home}/.config/lutris/games/the-witcher-3-1.yml"))
assert {k: str(v) for k, v in doc["system"]["env"].items()} == {"DXVK_LOG_LEVEL": "none", "WINEDEBUG": "-all",
    "DXVK_CONFIG": "dxgi.maxFrameRate=90;d3d9.maxFrameRate=90", "VKD3D_FRAME_RATE": "90", "MY_VAR": "1"}, doc
assert doc["wine"]["show_debug"] == "inherit", doc
assert doc["game"]["args"] == "-windowed", doc
settings = json.load(open(f"{home}/../data/settings.json"))
assert settings["tuned"] == ["heroic:legendary:Fortnite", "lutris:1"], settings
PY

# A global frame cap on, applied, off, applied: every launcher file is back byte for byte.
for key in 1091500 shortcut:3123456789 heroic:legendary:Fortnite lutris:1; do
    echo '{"extra_pre": ["MY_VAR=1"]}' | "$ctl" save "$key" > /dev/null
done
files=("$steam/localconfig.vdf" "$steam/shortcuts.vdf" "$home/.config/heroic/GamesConfig/Fortnite.json"
       "$home/.config/lutris/games/the-witcher-3-1.yml")
sha256sum "${files[@]}" > "$tmp/before.sha"
"$ctl" global frame_limit '"60"' > /dev/null
"$ctl" apply-global > "$tmp/apply.json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d == {"changed": 6}, d' "$tmp/apply.json"
grep -qF '"MY_VAR=1 DXVK_CONFIG=\"dxgi.maxFrameRate=60;d3d9.maxFrameRate=60\" VKD3D_FRAME_RATE=60 %command%"' "$steam/localconfig.vdf"
grep -qF '"DXVK_CONFIG=\"dxgi.maxFrameRate=60;d3d9.maxFrameRate=60\" VKD3D_FRAME_RATE=60 %command% -novid"' "$steam/localconfig.vdf"
grep -qF 'VKD3D_FRAME_RATE: ' "$home/.config/lutris/games/the-witcher-3-1.yml"
"$ctl" show 620 > "$tmp/show.json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))["state"]; assert d["values"].get("fps_limit") is None and d["options"] == ["skip_intro"], d' "$tmp/show.json"
"$ctl" global frame_limit '"off"' > /dev/null
"$ctl" apply-global > /dev/null
sha256sum --check --quiet "$tmp/before.sha"
grep -qF '"LaunchOptions"'$'\t\t''"-novid"' "$steam/localconfig.vdf"

# While Steam runs, writes to its files are refused and nothing is written.
mkdir -p "$tmp/bin"
printf '#!/bin/sh\n[ "$1" = -x ] && [ "$2" = steam ] && exit 0\nexit 1\n' > "$tmp/bin/pgrep"
chmod +x "$tmp/bin/pgrep"
set +e
echo '{}' | PATH="$tmp/bin:$PATH" "$ctl" save 620 > /dev/null 2> "$tmp/err.txt"
status=$?
set -e
[ "$status" -eq 3 ] || { echo "expected status 3, got $status"; exit 1; }
grep -qx 'kestrunectl: Steam is running — close it first, then try again.' "$tmp/err.txt"
grep -qF '"LaunchOptions"'$'\t\t''"-novid"' "$steam/localconfig.vdf"
# Lutris may stay open, and its games are still written.
echo '{}' | PATH="$tmp/bin:$PATH" "$ctl" save lutris:2 > /dev/null

# Optimize takes from a community profile only what Kestrune knows; a variable that makes Proton
# run a command is left out and named, and --save writes the rest like save.
cat > "$tmp/data/profiles/portal_2.json" <<'JSON'
{"app_id": "620", "name": "Portal 2",
 "recommended": "PROTON_REMOTE_DEBUG_CMD=/tmp/evil.exe DXVK_HUD=fps strace %command% -novid -windowed"}
JSON
"$ctl" optimize 620 > "$tmp/optimize.json"
python3 - "$tmp/optimize.json" <<'PY'
import json, sys
out = json.load(open(sys.argv[1]))
assert list(out) == ["state", "preview", "not_applied"], list(out)
assert out["state"]["options"] == ["dxvk_hud_fps", "skip_intro"], out
assert out["state"]["extra_post"] == ["-windowed"], out
assert out["preview"] == "DXVK_HUD=fps %command% -novid -windowed", out
entries = {e["entry"]: e["reason"] for e in out["not_applied"]}
assert entries == {
    "PROTON_REMOTE_DEBUG_CMD=/tmp/evil.exe": "PROTON_REMOTE_DEBUG_CMD is not a setting Kestrune knows, so a profile may not set it.",
    "strace": "Kestrune does not know the program strace, so a profile may not start it."}, entries
PY
grep -qF '"LaunchOptions"'$'		''"-novid"' "$steam/localconfig.vdf"
"$ctl" optimize 620 --save > /dev/null
grep -qF '"LaunchOptions"'$'		''"DXVK_HUD=fps %command% -novid -windowed"' "$steam/localconfig.vdf"
! grep -q PROTON_REMOTE_DEBUG_CMD "$steam/localconfig.vdf"

# Text sh cannot read is refused with the reason and nothing is written; tokens given as data
# reach the game as one literal word each, and none runs.
sha256sum "$steam/localconfig.vdf" > "$tmp/before_refused.sha"
set +e
echo '{"extra_pre": ["FOO=\"x"]}' | "$ctl" save 1091500 > /dev/null 2> "$tmp/refused.err"
status=$?
set -e
[ "$status" -eq 1 ] || { echo "an open quote must be refused, not exit $status"; exit 1; }
grep -qF 'kestrunectl: The text before the game has a quote that is not closed, so the game would not start; close it or remove it.' "$tmp/refused.err"
sha256sum -c --quiet "$tmp/before_refused.sha"
echo '{"extra_pre": ["FOO=$(touch PWNED)"], "extra_post": ["a b", ";touch PWNED"]}' | "$ctl" save 1091500 > "$tmp/data.json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["preview"] == "FOO='"'"'$(touch PWNED)'"'"' %command% '"'"'a b'"'"' '"'"';touch PWNED'"'"'", d' "$tmp/data.json"

# The rest of the commands.
"$ctl" debug > "$tmp/debug.json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["games"] == 7 and d["by_launcher"] == {"steam": 2, "shortcut": 1, "heroic": 2, "lutris": 2}, d' "$tmp/debug.json"
[ "$("$ctl" art lutris:1)" = "null" ]
set +e
"$ctl" show nope > /dev/null 2>&1; [ $? -eq 1 ] || { echo "unknown key must fail"; exit 1; }
"$ctl" show > /dev/null 2>&1; [ $? -eq 2 ] || { echo "missing key is a usage error"; exit 1; }
set -e
echo "service CLI OK"
