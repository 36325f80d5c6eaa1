#pragma once

#include "kestrune/launch/launch.h"
#include "kestrune/lutris/install.h"
#include "kestrune/launch/runtime.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Lutris: its folders, its game list (read from pga.db, never written), the per-game,
// runner and system YAML files it cascades, what a game runs with, and reading and writing
// a game's own YAML file. Lutris reads a game's file afresh each time it starts the game,
// so it may stay open while the file is written.
namespace kestrune::lutris {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// What a game runs with: the runtime, the tool's name when known, and its vendor (native,
// Wine, or a Proton vendor).
struct Runtime {
    launch::Runtime runtime = launch::Runtime::proton;
    std::optional<std::string> tool;
    launch::ToolVendor vendor = launch::ToolVendor::unknown;
};

// The runners whose games are listed.
inline const std::vector<std::string> RUNNERS = {"wine", "linux"};

// Lutris's name for the newest GE-Proton, and the Wine version assumed when none is set.
inline constexpr const char* GE_PROTON_LATEST = "ge-proton";

// A game row's "service", lower-cased → store name; anything else shows as "Lutris".
inline const std::map<std::string, std::string> SERVICE_NAMES = {
    {"gog", "GOG"},         {"egs", "Epic"},          {"steam", "Steam"},   {"steamwindows", "Steam"},
    {"humblebundle", "Humble"}, {"itchio", "itch.io"}, {"ea_app", "EA"},      {"ubisoft", "Ubisoft"},
    {"battlenet", "Battle.net"}, {"amazon", "Amazon"}, {"zoomplatform", "ZOOM"}, {"gamejolt", "Game Jolt"}};

// Option ids Lutris carries as its own switches, and the "system" key of each.
inline const std::vector<std::pair<std::string, std::string>> NATIVE = {{"gamemode", "gamemode"},
                                                                       {"mangohud", "mangohud"}};

// Options whose only variable Lutris's Wine runner sets by itself to the same value unless its
// own setting says otherwise, so switching them on changes nothing; each with the sentence
// saying so. (A WINEDEBUG of another value typed before the game still counts.)
inline const std::map<std::string, std::string> SET_BY_LUTRIS = {
    {"wine_debug_off", "Lutris already keeps Wine's debug messages off (its Output debugging info setting)."}};

// Whether a wrapper command belongs to one of Kestrune's options.
using KnownWrapper = std::function<bool(std::string_view)>;

// Install candidates: (configuration folder, data folder), native first ($XDG_CONFIG_HOME/lutris
// and $XDG_DATA_HOME/lutris, each defaulting under the home folder), then Flatpak.
std::vector<LutrisInstall> candidates();

// The first candidate whose data folder holds a regular pga.db. When its configuration
// folder does not exist, the data folder serves as both (older Lutris versions).
std::optional<LutrisInstall> find_install();

// Installed "wine" and "linux" games with a configpath, in database order, each row an
// object of the columns "id", "name", "slug", "runner", "configpath", "installed",
// "service", "directory", "platform", "lastplayed", "playtime" that the table has.
// A configpath that would leave the games folder is listed with one diagnostic line;
// that game's settings are never read from or written to a file.
std::vector<Json> list_games(const LutrisInstall& inst);

// The same, and why the list could not be read when another program held the database locked
// for longer than we wait (twice the busy time-out): the caller says so instead of showing a
// library without Lutris's games as if it had none.
struct GameList {
    std::vector<Json> games;
    std::optional<std::string> locked;  // one sentence
};
GameList read_game_list(const LutrisInstall& inst);

// <config_dir>/games/<configpath>.yml, or absent when the configpath would not stay
// inside games/ (it comes from Lutris's database).
std::optional<fs::path> config_file(const LutrisInstall& inst, std::string_view configpath);

// A YAML file as a JSON object the way Lutris reads it, or an empty object when it is
// missing, unreadable, invalid or not a mapping.
Json read_yaml(const fs::path& path);

// The game's configuration for a row (empty when its file cannot be used).
Json game_config(const LutrisInstall& inst, const Json& row);

// The first non-null section/key value of the game's configuration, then
// runners/<runner>.yml, then system.yml; otherwise `fallback`.
Json cascaded(const LutrisInstall& inst, std::string_view runner, const Json& game_cfg, std::string_view section,
              std::string_view key, const Json& fallback);

// Folders that may hold a Proton build: Lutris's runners/wine and runners/proton, and
// with a Steam root its compatibilitytools.d and steamapps/common.
std::vector<fs::path> proton_dirs(const LutrisInstall& inst, const std::optional<fs::path>& steam_root);

Runtime runtime_of(const LutrisInstall& inst, std::string_view runner, const Json& game_cfg,
                   const std::optional<fs::path>& steam_root);

// What every game of a library scan falls back to, kept for the whole scan: the runners' and
// the system's settings are read once instead of once per game, and each Proton build is
// looked for once. Meant for one scan only: it does not notice files that change meanwhile.
// The steam root only matters to runtime_of.
class RuntimeScan {
public:
    RuntimeScan(LutrisInstall inst, std::optional<fs::path> steam_root);
    // As runtime_of and cascaded.
    Runtime runtime_of(std::string_view runner, const Json& game_cfg);
    Json cascaded(std::string_view runner, const Json& game_cfg, std::string_view section, std::string_view key,
                  const Json& fallback);

private:
    const Json& runner_config(std::string_view runner);
    const Json& system_config();

    LutrisInstall inst_;
    std::optional<fs::path> steam_root_;
    std::map<std::string, Json, std::less<>> runners_;
    std::optional<Json> system_;
    std::map<std::string, bool> proton_found_;
};

// Whether Lutris starts the game with GameMode: its cascaded "system" "gamemode", and
// otherwise whether GameMode is installed (Lutris then switches it on by itself).
bool default_gamemode(const LutrisInstall& inst, std::string_view runner, const Json& game_cfg,
                      bool gamemode_installed);

// The game's settings as a Stored record. Passthrough: "prefix_rest" (the words of
// "prefix_command" from the first one that is not a known wrapper on, written back after
// Kestrune's wrappers) and "gpu_card" (the "system" "gpu" card name).
// With `config`, the game's configuration is that one instead of its file's (an earlier state
// from a backup).
launch::Stored read(const LutrisInstall& inst, const Json& row, const KnownWrapper& known_wrapper,
                    bool gamemode_installed, const Json* config = nullptr);

// A copy of a game's YAML file (a backup) as a configuration, or absent when it cannot be read
// as one YAML mapping.
std::optional<Json> read_copy(const fs::path& file);

// Writes the parts into the game's YAML file when the document changes, after copying the
// file as it was to <configpath>.yml.bak (files::back_up, replacing the copy of the previous
// save) and to the dated <configpath>_backup_YYYYMMDD_HHMMSS.yml.bak (files::back_up_dated,
// kept for good). Keys Kestrune does not handle stay as they are. False, with nothing written, when the document is unchanged. Throws
// kestrune::Error when the file exists but cannot be read or rewritten faithfully (it is
// never replaced), when the configpath is not a usable file name, or when writing fails.
bool write(const LutrisInstall& inst, const Json& row, const launch::Parts& parts, bool gamemode_installed);
// The same for parts made from settings read earlier: `unchanged`, asked under the file's lock
// before anything is read for writing, says whether the game's settings are still those the
// parts were made from. When it says not, nothing is written and the result is empty, so
// another writer's change made meanwhile stays. An empty `unchanged` checks nothing.
std::optional<bool> write(const LutrisInstall& inst, const Json& row, const launch::Parts& parts, bool gamemode_installed,
                          const std::function<bool()>& unchanged);

// A Wine or Proton build a Lutris game can run with: `version` is what "wine" "version" holds
// for it, `name` the tool name runtime_of gives (and the game page shows) for it.
struct WineBuild {
    std::string version;
    std::string name;
    launch::ToolVendor vendor = launch::ToolVendor::wine;

    bool operator==(const WineBuild&) const = default;
};

// The builds Lutris offers: the newest GE-Proton ("ge-proton"), the system's Wine ("system")
// when `system_wine` holds, and every build folder in runners/wine (a bin/wine or a proton
// program), runners/proton and, with a Steam root, Steam's Proton folders (a proton program),
// each version once.
std::vector<WineBuild> wine_builds(const LutrisInstall& inst, bool system_wine, const std::optional<fs::path>& steam_root);

// Stores `version` as the game's own "wine" "version", or with none removes it so the runner's
// (or Lutris's) default applies; backed up and written as by write(). False, with nothing
// written, when the file says that already. Throws kestrune::Error as write().
bool set_wine_version(const LutrisInstall& inst, const Json& row, const std::optional<std::string>& version);

// Lutris's own cover picture for a slug (only the kind "cover"), or absent.
std::optional<fs::path> cover_art(const LutrisInstall& inst, std::string_view slug, std::string_view kind);

std::string launch_url(std::int64_t id);

std::string store_label(const Json& row);

// A YAML value as Lutris turns it into text: text as itself, numbers in decimal,
// booleans as "True"/"False", null as empty text.
std::string text_of(const Json& value);

}  // namespace kestrune::lutris
