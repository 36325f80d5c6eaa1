/*
 * Writes a fixed Heroic configuration tree from literal JSON: an installed list per store, cached
 * store libraries that add titles and art, play times and default settings. App ids tie the files
 * together, so an id changed in one has to change in the others. Incomplete and malformed entries
 * sit among good ones, so a reader meets both in one pass. The returned root is what
 * write_heroic_game_config takes to add one game's own settings.
 */
#include "support/heroic_fixtures.h"

#include "support/temp_dir.h"

namespace testing_support {

namespace fs = std::filesystem;

fs::path make_heroic_home(const fs::path& home) {
    const fs::path root = home / ".config" / "heroic";
    // SugarDLC shares Sugar's install_path, so the path alone can't tell the two apart; is_dlc
    // does.
    write_file(root / "legendaryConfig" / "legendary" / "installed.json", R"J({
  "Fortnite": {
    "app_name": "Fortnite", "can_run_offline": false, "executable": "FortniteLauncher.exe",
    "install_path": "/games/Epic/Fortnite", "install_size": 1234, "is_dlc": false,
    "platform": "Windows", "title": "Fortnite (installed title)", "version": "1.0"
  },
  "Sugar": {
    "app_name": "Sugar", "install_path": "/games/Epic/Sugar", "is_dlc": false, "platform": "Mac",
    "title": "Sugar Rush"
  },
  "SugarDLC": {"app_name": "SugarDLC", "install_path": "/games/Epic/Sugar", "is_dlc": true, "title": "DLC"},
  "OldGame": "not an object"
})J");
    // With the installed list above, Fortnite has three competing titles: the installed one, the
    // store's and the one under overrides. Its art_square is overridden too, while art_cover and
    // art_background are not.
    write_file(root / "store_cache" / "legendary_library.json", R"J({
  "library": [
    {"app_name": "Fortnite", "title": "Fortnite", "runner": "legendary",
     "art_square": "https://cdn.example/fn_square.jpg", "art_cover": "https://cdn.example/fn_cover.jpg",
     "art_background": "https://cdn.example/fn_bg.jpg",
     "overrides": {"title": "Fortnite Battle Royale", "art_square": "https://cdn.example/fn_override.jpg"}},
    {"title": "no app name"}
  ]
})J");
    // The ids come both as a string and as a bare number. The second install_path ends in a slash,
    // so std::filesystem's filename() on it is empty, not "Stardew Valley".
    write_file(root / "gog_store" / "installed.json", R"J({
  "installed": [
    {"platform": "windows", "executable": "", "install_path": "/games/GOG/The Witcher 3", "install_size": "50 GiB",
     "is_dlc": false, "version": "4.04", "appName": "1207664663", "language": "en-US"},
    {"platform": "linux", "install_path": "/games/GOG/Stardew Valley/", "is_dlc": false, "appName": 1423049311},
    {"platform": "windows", "install_path": "/games/GOG/x", "is_dlc": true, "appName": "999"},
    {"platform": "windows", "install_path": "/games/GOG/y", "appName": ""}
  ]
})J");
    write_file(root / "store_cache" / "gog_library.json", R"J({
  "games": [
    {"app_name": "1207664663", "title": "The Witcher 3: Wild Hunt", "runner": "gog",
     "art_cover": "https://images.gog.example/w3_cover.jpg", "art_square": "https://images.gog.example/w3_sq.jpg"}
  ]
})J");
    // Here the top level is an array, and the keys are id and path where the other stores' lists
    // use an app name and install_path.
    write_file(root / "nile_config" / "nile" / "installed.json", R"J([
  {"id": "amzn1.adg.product.aaaa", "version": "v1", "path": "/games/Amazon/Quake", "size": 10},
  {"id": "amzn1.adg.product.bbbb", "path": "/games/Amazon/Other Game"}
])J");
    write_file(root / "store_cache" / "nile_library.json", R"J({
  "library": [{"app_name": "amzn1.adg.product.aaaa", "title": "Quake", "art_cover": "https://amazon.example/q.jpg"}]
})J");
    // Being listed does not mean being installed here: SL3 is present with is_installed false.
    write_file(root / "sideload_apps" / "library.json", R"J({
  "games": [
    {"runner": "sideload", "app_name": "SL1", "title": "My Tool", "is_installed": true,
     "install": {"executable": "/games/tool/tool.exe", "platform": "Windows", "is_dlc": false},
     "art_square": "file:///games/tool/cover.png", "art_cover": "https://example.org/tool.jpg"},
    {"runner": "sideload", "app_name": "SL2", "title": "Web Game", "is_installed": true,
     "install": {"platform": "Browser", "executable": "https://example.org/play"}},
    {"runner": "sideload", "app_name": "SL3", "title": "Removed", "is_installed": false,
     "install": {"platform": "windows"}},
    {"runner": "sideload", "app_name": "SL4", "is_installed": true,
     "install": {"platform": "linux", "executable": "/games/native/run.sh"}}
  ]
})J");
    // Only Fortnite's entry is fully usable; the others hold a date that doesn't parse, a total
    // given as text, a fractional total and a bare number.
    write_file(root / "store" / "timestamp.json", R"J({
  "Fortnite": {"firstPlayed": "2024-01-01T10:00:00.000Z", "lastPlayed": "2024-03-01T12:00:00.000Z", "totalPlayed": 125},
  "1207664663": {"lastPlayed": "not a date", "totalPlayed": "many"},
  "SL1": {"totalPlayed": 7.9},
  "broken": 5
})J");
    write_file(root / "config.json", R"J({
  "defaultSettings": {
    "checkForUpdatesOnStartup": true,
    "useGameMode": true,
    "showMangohud": null,
    "wineVersion": {"bin": "/usr/bin/wine", "name": "Wine Default", "type": "wine"},
    "gamescope": {"enableForceGrabCursor": true}
  },
  "version": "v0"
})J");
    return root;
}

fs::path write_heroic_game_config(const fs::path& root, const std::string& app, const std::string& own_json) {
    // Both strings are pasted in unescaped: own_json must be a complete JSON value, and app must
    // need no JSON escaping and also work as a file name.
    return write_file(root / "GamesConfig" / (app + ".json"),
                      "{\n  \"" + app + "\": " + own_json + ",\n  \"version\": \"v0\",\n  \"explicit\": true\n}");
}

}  // namespace testing_support
