# The library's order and marks through kestrunectl, on a home with games from all four
# sources whose launchers record different figures (and some none): `games --sort` for each
# sort, favourites first and hidden games last, `mark` kept in Kestrune's settings only (no
# launcher file changes), and a mark that goes when its game is gone.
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
for app, name in (("100", "Alpha"), ("200", "Bravo"), ("300", "Charlie")):
    write(f"{steam}/steamapps/appmanifest_{app}.acf",
          f'"AppState"\n{{\n\t"appid"\t\t"{app}"\n\t"name"\t\t"{name}"\n\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"{name}"\n}}\n')
write(f"{steam}/config/loginusers.vdf", '"users"\n{\n\t"76561197972611406"\n\t{\n\t\t"MostRecent"\t\t"1"\n\t}\n}\n')
config = f"{steam}/userdata/12345678/config"
def app(id, last, minutes):
    return (f'\t\t\t\t\t"{id}"\n\t\t\t\t\t{{\n\t\t\t\t\t\t"LastPlayed"\t\t"{last}"\n'
            f'\t\t\t\t\t\t"Playtime"\t\t"{minutes}"\n\t\t\t\t\t}}\n')
# Alpha: played long ago for long; Bravo: never (no entry); Charlie: recently, a little.
write(f"{config}/localconfig.vdf",
      '"UserLocalConfigStore"\n{\n\t"Software"\n\t{\n\t\t"Valve"\n\t\t{\n\t\t\t"Steam"\n\t\t\t{\n\t\t\t\t"apps"\n\t\t\t\t{\n'
      + app(100, 1600000000, 5000) + app(300, 1730000000, 30)
      + '\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n')
def text(k, v): return b"\x01" + k.encode() + b"\x00" + v.encode() + b"\x00"
def num(k, v): return b"\x02" + k.encode() + b"\x00" + struct.pack("<i", v)
def block(k, body): return b"\x00" + k.encode() + b"\x00" + body + b"\x08"
def shortcut(index, appid, name, exe, last):
    return block(index, num("appid", appid - 2**32) + text("AppName", name) + text("Exe", f'"{exe}"')
                 + text("StartDir", '"/opt"') + text("LaunchOptions", "") + num("IsHidden", 0)
                 + num("LastPlayTime", last))
# A shortcut knows when it was last started (shortcuts.vdf) but not for how long.
write(f"{config}/shortcuts.vdf",
      block("shortcuts", shortcut("0", 3123456789, "Delta", "/opt/delta/delta.sh", 1720000000)) + b"\x08", "wb")

heroic = f"{home}/.config/heroic"
write(f"{heroic}/config.json", json.dumps({"defaultSettings": {}}))
write(f"{heroic}/legendaryConfig/legendary/installed.json", json.dumps({
    "Echo": {"install_path": "/games/Echo", "is_dlc": False, "platform": "Windows", "title": "Echo"},
    "Foxtrot": {"install_path": "/games/Foxtrot", "is_dlc": False, "platform": "Windows", "title": "Foxtrot"}}))
# Echo: played the most of all; Foxtrot: no record.
write(f"{heroic}/store/timestamp.json", json.dumps({
    "Echo": {"firstPlayed": "2024-01-01T10:00:00.000Z", "lastPlayed": "2024-06-01T10:00:00.000Z", "totalPlayed": 9000}}))

lutris_data = f"{home}/.local/share/lutris"
os.makedirs(lutris_data, exist_ok=True)
db = sqlite3.connect(f"{lutris_data}/pga.db")
db.execute("CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT, slug TEXT, runner TEXT, directory TEXT, "
           "installed INTEGER, installed_at INTEGER, configpath TEXT, service TEXT, lastplayed INTEGER, playtime REAL)")
# Golf: played an hour, installed at a known time; Hotel: never played, installed later.
db.execute("INSERT INTO games VALUES (1, 'Golf', 'golf', 'linux', '/games/golf', 1, 1650000000, 'golf-1', '', 1690000000, 1.0)")
db.execute("INSERT INTO games VALUES (2, 'Hotel', 'hotel', 'linux', '/games/hotel', 1, 1660000000, 'hotel-2', '', 0, NULL)")
db.commit()
write(f"{home}/.config/lutris/games/golf-1.yml", "game:\n  exe: /games/golf/golf\n")
write(f"{home}/.config/lutris/games/hotel-2.yml", "game:\n  exe: /games/hotel/hotel\n")
PY

digest() { find "$home" -type f ! -path '*/.local/state/*' -print0 | sort -z | xargs -0 sha256sum; }
digest > "$tmp/before"

order() { "$ctl" games "$@" 2>/dev/null | python3 -c 'import json,sys; print(" ".join(g["name"] for g in json.load(sys.stdin)))'; }
expect() {
    local got
    got="$(order "${@:2}")"
    [ "$got" = "$1" ] || { echo "games $*: got '$got', want '$1'"; exit 1; }
}

expect "Alpha Bravo Charlie Delta Echo Foxtrot Golf Hotel"
expect "Alpha Bravo Charlie Delta Echo Foxtrot Golf Hotel" --sort name
# Newest first across Steam, the shortcut, Heroic and Lutris; never played after, A to Z.
expect "Charlie Delta Echo Golf Alpha Bravo Foxtrot Hotel" --sort last-played
# Most played first; the shortcut keeps no play time, nor Bravo, Foxtrot and Hotel.
expect "Echo Alpha Golf Charlie Bravo Delta Foxtrot Hotel" --sort playtime
# Lutris records the install time; the Steam and Heroic folders do not exist here.
expect "Hotel Golf Alpha Bravo Charlie Delta Echo Foxtrot" --sort added

"$ctl" games 2>/dev/null | python3 -c '
import json, sys
games = {g["name"]: g for g in json.load(sys.stdin)}
assert games["Charlie"]["last_played"] == "2024-10-27T03:33:20Z", games["Charlie"]["last_played"]
assert games["Charlie"]["playtime_minutes"] == 30
assert games["Bravo"]["last_played"] is None and games["Bravo"]["playtime_minutes"] is None
assert games["Delta"]["last_played"] == "2024-07-03T09:46:40Z" and games["Delta"]["playtime_minutes"] is None
assert games["Echo"]["playtime_minutes"] == 9000
assert games["Golf"]["playtime_minutes"] == 60 and games["Golf"]["added"] == "2022-04-15T05:20:00Z"
assert not any(g["favourite"] or g["hidden"] for g in games.values())
'

"$ctl" mark lutris:2 favourite > /dev/null 2>&1
"$ctl" mark 300 hidden > /dev/null 2>&1
"$ctl" mark heroic:legendary:Foxtrot favourite > /dev/null 2>&1
# Favourites first in every sort, hidden games last; the default order stays the library's.
expect "Alpha Bravo Charlie Delta Echo Foxtrot Golf Hotel"
expect "Foxtrot Hotel Alpha Bravo Delta Echo Golf Charlie" --sort name
expect "Foxtrot Hotel Delta Echo Golf Alpha Bravo Charlie" --sort last-played
expect "Hotel Foxtrot Golf Alpha Bravo Delta Echo Charlie" --sort added
"$ctl" games --sort name 2>/dev/null | python3 -c '
import json, sys
games = {g["name"]: g for g in json.load(sys.stdin)}
assert games["Hotel"]["favourite"] and not games["Hotel"]["hidden"]
assert games["Charlie"]["hidden"] and not games["Charlie"]["favourite"]
'
"$ctl" mark heroic:legendary:Foxtrot plain > /dev/null 2>&1
expect "Hotel Alpha Bravo Delta Echo Foxtrot Golf Charlie" --sort name

# Only Kestrune's own settings changed.
digest > "$tmp/after"
diff "$tmp/before" "$tmp/after"
python3 - "$tmp/data/settings.json" <<'PY'
import json, sys
marks = json.load(open(sys.argv[1]))["marks"]
assert marks == {"lutris:2": "favourite", "300": "hidden"}, marks
PY

# Usage errors and unknown games.
status=0; "$ctl" mark 300 starred > /dev/null 2>&1 || status=$?
[ "$status" = 2 ] || { echo "a bad mark gave $status"; exit 1; }
status=0; "$ctl" games --sort size > /dev/null 2>&1 || status=$?
[ "$status" = 2 ] || { echo "a bad sort gave $status"; exit 1; }
status=0; "$ctl" mark 999 favourite > /dev/null 2> "$tmp/err" || status=$?
[ "$status" = 1 ] || { echo "an unknown game gave $status"; exit 1; }
grep -q '^kestrunectl: ' "$tmp/err"

# A game that is gone takes its mark with it at the next change of the marks.
rm "$home/.local/share/Steam/steamapps/appmanifest_300.acf"
"$ctl" mark 100 favourite > /dev/null 2>&1
python3 - "$tmp/data/settings.json" <<'PY'
import json, sys
marks = json.load(open(sys.argv[1]))["marks"]
assert marks == {"lutris:2": "favourite", "100": "favourite"}, marks
PY
echo "library order and marks OK"
