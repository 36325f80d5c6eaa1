#!/usr/bin/python3
"""A minimal library scan in plain Python, the yardstick for `kestrune --selftest` in
bench/compare.sh: what a short script written with Debian's python3-vdf, python3-yaml and
sqlite3 would read to list the same games.

    bench/scan.py          (HOME points at the home to scan)

Steam: every library's manifests (installed ones only, runtimes and tools left out),
loginusers.vdf, the user's localconfig.vdf (launch options) and shortcuts.vdf, config.vdf
(the Proton mapping). Heroic: the installed lists, the store library (titles and art), every
game's GamesConfig file and config.json. Lutris: pga.db, every game's YAML file, the runner
and system YAML files. Prints the number of games.
"""

import json
import os
import sqlite3
import sys

import vdf
import yaml


def read_text_vdf(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return vdf.load(f)
    except (OSError, SyntaxError):
        return {}


def lower_keys(block):
    return {k.lower(): v for k, v in block.items()} if isinstance(block, dict) else {}


def steam_games(home):
    root = os.path.join(home, ".local/share/Steam")
    if not os.path.isdir(root):
        return []
    libraries = [os.path.join(root, "steamapps")]
    folders = lower_keys(read_text_vdf(os.path.join(root, "steamapps/libraryfolders.vdf"))).get("libraryfolders", {})
    for key, entry in folders.items():
        path = entry.get("path") if isinstance(entry, dict) else entry
        candidate = os.path.join(path, "steamapps") if path else None
        if candidate and os.path.isdir(candidate) and candidate not in libraries:
            libraries.append(candidate)

    games = {}
    for library in libraries:
        for name in sorted(os.listdir(library)):
            if not (name.startswith("appmanifest_") and name.endswith(".acf")):
                continue
            state = lower_keys(lower_keys(read_text_vdf(os.path.join(library, name))).get("appstate", {}))
            try:
                flags = int(state.get("stateflags", "0"))
            except ValueError:
                continue
            if not flags & 4:
                continue
            app_id = name[len("appmanifest_"):-len(".acf")]
            installdir = state.get("installdir", "")
            if installdir and os.path.exists(os.path.join(library, "common", installdir, "toolmanifest.vdf")):
                continue
            games[app_id] = {"name": state.get("name") or "Unknown (%s)" % app_id, "source": "steam"}

    users = lower_keys(read_text_vdf(os.path.join(root, "config/loginusers.vdf"))).get("users", {})
    user = None
    for steam_id, entry in users.items():
        if lower_keys(entry).get("mostrecent") == "1":
            user = str(int(steam_id) - 76561197960265728)
    if user is None:
        return list(games.values())

    config = os.path.join(root, "userdata", user, "config")
    local = read_text_vdf(os.path.join(config, "localconfig.vdf"))
    apps = lower_keys(lower_keys(lower_keys(lower_keys(lower_keys(local).get("userlocalconfigstore", {})).get("software", {})).get("valve", {})).get("steam", {})).get("apps", {})
    for app_id, entry in apps.items():
        if app_id in games and isinstance(entry, dict):
            games[app_id]["launch"] = entry.get("LaunchOptions", "")

    steam_config = read_text_vdf(os.path.join(root, "config/config.vdf"))
    mapping = steam_config.get("InstallConfigStore", {}).get("Software", {}).get("Valve", {}).get("Steam", {}).get("CompatToolMapping", {})
    for app_id, entry in mapping.items():
        if app_id in games and isinstance(entry, dict):
            games[app_id]["tool"] = entry.get("name", "")

    found = list(games.values())
    try:
        with open(os.path.join(config, "shortcuts.vdf"), "rb") as f:
            shortcuts = vdf.binary_load(f).get("shortcuts", {})
    except (OSError, SyntaxError, ValueError):
        shortcuts = {}
    for entry in shortcuts.values():
        entry = lower_keys(entry)
        if entry.get("ishidden"):
            continue
        appid = entry.get("appid", 0) & 0xFFFFFFFF
        found.append({"name": entry.get("appname", ""), "source": "shortcut", "tool": mapping.get(str(appid), {}).get("name")})
    return found


def read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def heroic_games(home):
    root = os.path.join(home, ".config/heroic")
    if not os.path.isdir(root):
        return []
    defaults = (read_json(os.path.join(root, "config.json")) or {}).get("defaultSettings", {})
    library = {}
    for name in ("legendary_library.json", "gog_library.json", "nile_library.json"):
        for entry in (read_json(os.path.join(root, "store_cache", name)) or {}).get("library", []):
            library[entry.get("app_name")] = entry
    installed = []
    epic = read_json(os.path.join(root, "legendaryConfig/legendary/installed.json")) or {}
    installed += [e for e in epic.values() if isinstance(e, dict) and not e.get("is_dlc")]
    gog = read_json(os.path.join(root, "gog_store/installed.json")) or {}
    installed += [e for e in gog.get("installed", []) if not e.get("is_dlc")]
    found = []
    for entry in installed:
        app = entry.get("app_name") or entry.get("appName")
        settings = dict(defaults)
        own = read_json(os.path.join(root, "GamesConfig", app + ".json")) or {}
        settings.update(own.get(app, {}))
        info = library.get(app, {})
        found.append({"name": info.get("title") or entry.get("title"), "source": "heroic",
                      "tool": settings.get("wineVersion", {}).get("name"), "art": info.get("art_square")})
    return found


def read_yaml(path):
    try:
        with open(path, encoding="utf-8") as f:
            return yaml.safe_load(f) or {}
    except (OSError, yaml.YAMLError):
        return {}


def lutris_games(home):
    data = os.path.join(home, ".local/share/lutris")
    config = os.path.join(home, ".config/lutris")
    db = os.path.join(data, "pga.db")
    if not os.path.isfile(db):
        return []
    system = read_yaml(os.path.join(config, "system.yml"))
    runners = {}
    connection = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
    connection.row_factory = sqlite3.Row
    found = []
    for row in connection.execute("SELECT * FROM games WHERE installed = 1"):
        runner = row["runner"]
        if runner not in runners:
            runners[runner] = read_yaml(os.path.join(config, "runners", runner + ".yml"))
        game = read_yaml(os.path.join(config, "games", row["configpath"] + ".yml"))
        version = (game.get("wine") or {}).get("version") or (runners[runner].get("wine") or {}).get("version")
        if runner == "wine" and version:
            os.path.isfile(os.path.join(data, "runners/wine", version, "proton"))
        found.append({"name": row["name"], "source": "lutris", "tool": version, "exe": (game.get("game") or {}).get("exe"),
                      "system": system.get("system")})
    connection.close()
    return found


def main():
    home = os.environ["HOME"]
    games = steam_games(home) + heroic_games(home) + lutris_games(home)
    print("games: %d" % len(games))


if __name__ == "__main__":
    sys.exit(main())
