#!/usr/bin/env python3
"""What Heroic 2.22 and Lutris 0.5.23 make of a game's settings files when they start it.

Written from how those launchers read their files, independently of Kestrune's own code, so a
test can check a file Kestrune wrote the way the launcher itself will take it:

    launcher_reading.py heroic ROOT APP [--flatpak] [--gamescope PROGRAM]
    launcher_reading.py lutris CONFIG_DIR CONFIGPATH [--gamemode]

Prints one JSON object: "env" (the variables the game gets from the launcher and the files),
"command" (the words in front of the game: gamescope and its arguments, wrappers), "args" (the
game's arguments) and, for Lutris, "wine_version"; for Heroic, "wine_version" as {"name", "type"}.
"""

import json
import os
import shlex
import subprocess
import sys


def heroic(root, app, flatpak, gamescope_program):
    def load(path):
        try:
            with open(path, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    # Heroic's own values for a key neither config.json nor the game sets.
    settings = {
        "enviromentOptions": [], "wrapperOptions": [], "launcherArgs": "",
        "useGameMode": flatpak, "showMangohud": False, "enableWineWayland": False,
        "autoInstallDxvkNvapi": True, "nvidiaPrime": False, "enableFSR": False,
        "gamescope": {},
    }
    config = load(os.path.join(root, "config.json")) or {}
    for layer in (config.get("defaultSettings") or {}, (load(os.path.join(root, "GamesConfig", app + ".json")) or {}).get(app) or {}):
        for key, value in layer.items():
            if value is not None:
                settings[key] = value

    env = {}
    for entry in settings["enviromentOptions"]:
        key, value = entry.get("key", ""), entry.get("value", "")
        if not key:
            continue
        if len(value) >= 2 and value[0] == '"' and value[-1] == '"':
            value = value[1:-1]
        env[key] = value
    # Heroic's own, over the game's list.
    if settings.get("enableFSR"):
        env["WINE_FULLSCREEN_FSR"] = "1"
        env["WINE_FULLSCREEN_FSR_STRENGTH"] = str(settings.get("maxSharpness", 2))
    else:
        env["WINE_FULLSCREEN_FSR"] = "0"
    if settings.get("enableWineWayland"):
        env["PROTON_ENABLE_WAYLAND"] = "1"

    command = []
    gs = settings.get("gamescope") or {}
    mangohud = bool(settings.get("showMangohud"))
    if gs.get("enableUpscaling") or gs.get("enableLimiter"):
        command.append("gamescope")
        if gs.get("enableUpscaling"):
            for flag, key in (("-w", "gameWidth"), ("-h", "gameHeight"), ("-W", "upscaleWidth"), ("-H", "upscaleHeight")):
                if str(gs.get(key, "")).strip():
                    command += [flag, str(gs[key])]
            method = gs.get("upscaleMethod", "")
            help_text = subprocess.run([gamescope_program, "--help"], capture_output=True, text=True).stderr
            if "-F, --filter" in help_text:
                if method in ("fsr", "nis"):
                    command += ["-F", method]
                elif method in ("integer", "stretch"):
                    command += ["-S", method]
            elif method == "fsr":
                command.append("-U")
            elif method == "nis":
                command.append("-Y")
            window = gs.get("windowType", "")
            if window == "fullscreen":
                command.append("-f")
            elif window == "borderless":
                command.append("-b")
        if gs.get("enableLimiter"):
            if str(gs.get("fpsLimiter", "")).strip():
                command += ["-r", str(gs["fpsLimiter"])]
            if str(gs.get("fpsLimiterNoFocus", "")).strip():
                command += ["-o", str(gs["fpsLimiterNoFocus"])]
        if gs.get("enableForceGrabCursor"):
            command.append("--force-grab-cursor")
        command += shlex.split(gs.get("additionalOptions", "") or "")
        if mangohud:
            command.append("--mangoapp")
            mangohud = False
        command.append("--")
    for wrapper in settings["wrapperOptions"]:
        command.append(wrapper.get("exe", ""))
        command += shlex.split(wrapper.get("args", "") or "")
    if mangohud:
        command.append("mangohud")
    if settings.get("useGameMode"):
        command.append("gamemoderun")
    return {
        "env": env,
        "command": command,
        "args": shlex.split(settings.get("launcherArgs", "") or ""),
        "wine_version": settings.get("wineVersion"),
        "nvapi": bool(settings.get("autoInstallDxvkNvapi")),
    }


def lutris(config_dir, configpath, gamemode_installed):
    import yaml

    def load(path):
        try:
            with open(path, encoding="utf-8") as f:
                doc = yaml.safe_load(f)
        except (OSError, yaml.YAMLError):
            return {}
        return doc if isinstance(doc, dict) else {}

    system_file = load(os.path.join(config_dir, "system.yml"))
    runner_file = load(os.path.join(config_dir, "runners", "wine.yml"))
    game_file = load(os.path.join(config_dir, "games", configpath + ".yml"))

    def section(doc, name):
        value = doc.get(name)
        return value if isinstance(value, dict) else {}

    system = {}
    for doc in (system_file, runner_file, game_file):
        system.update(section(doc, "system"))
    wine = {}
    for doc in (runner_file, game_file):
        wine.update(section(doc, "wine"))
    game = section(game_file, "game")

    env = {}
    show_debug = wine.get("show_debug", "-all")
    if show_debug != "inherit":
        if show_debug == "-all":
            env["WINEDEBUG"] = "-all"
            env["DXVK_LOG_LEVEL"] = "error"
        elif show_debug == "":
            env["DXVK_LOG_LEVEL"] = "info"
        else:
            env["WINEDEBUG"] = show_debug
            env["DXVK_LOG_LEVEL"] = "debug" if show_debug == "+all" else "info"
    overrides = wine.get("overrides") or {}
    env["WINEDLLOVERRIDES"] = ";".join("%s=%s" % (dll, mode) for dll, mode in overrides.items())
    for key, value in (system.get("env") or {}).items():
        if key == "WINEDLLOVERRIDES":
            continue
        if key in ("WINEDEBUG", "DXVK_LOG_LEVEL") and show_debug != "inherit":
            continue
        env[str(key)] = "" if value is None else str(value)
    if not env["WINEDLLOVERRIDES"]:
        del env["WINEDLLOVERRIDES"]

    command = []
    if system.get("gamemode", gamemode_installed):
        command.append("gamemoderun")
    command += shlex.split(os.path.expandvars(str(system.get("prefix_command") or "")))
    return {
        "env": env,
        "command": command,
        "args": shlex.split(str(game.get("args") or "")),
        "wine_version": wine.get("version"),
    }


def main(argv):
    if argv[1] == "heroic":
        flatpak = "--flatpak" in argv
        program = argv[argv.index("--gamescope") + 1] if "--gamescope" in argv else "gamescope"
        result = heroic(argv[2], argv[3], flatpak, program)
    else:
        result = lutris(argv[2], argv[3], "--gamemode" in argv)
    print(json.dumps(result, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv)
