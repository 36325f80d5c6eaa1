#pragma once

#include "kestrune/launch/launch.h"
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

// Heroic Games Launcher: finding its configuration, listing its installed games (Epic
// through "legendary", GOG, Amazon through "nile", hand-added "sideload" games), play
// statistics, artwork, reading and writing a game's own settings file, and asking Heroic
// to quit. Heroic keeps every game's settings in memory while it runs and writes them back,
// so a game's file may only be written while Heroic is closed.
namespace kestrune::heroic {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Candidate configuration folders, native first, then Flatpak. Heroic keeps its files in
// $XDG_CONFIG_HOME/heroic (~/.config/heroic when the variable is unset); a Flatpak Heroic
// always in its own sandbox folder.
std::vector<fs::path> roots();

// Whether a configuration folder belongs to the Flatpak build of Heroic.
bool is_flatpak_root(const fs::path& root);

// Runner → store name shown in the library; any other runner shows as "Heroic".
inline const std::map<std::string, std::string> STORE_NAMES = {
    {"legendary", "Epic"}, {"gog", "GOG"}, {"nile", "Amazon"}, {"sideload", "Heroic"}, {"zoom", "ZOOM"}};

// The value Heroic assumes for each per-game setting when neither the game nor the global
// defaults give one. "enviromentOptions" is Heroic's own spelling.
inline const Json DEFAULTS = {
    {"enviromentOptions", Json::array()},
    {"wrapperOptions", Json::array()},
    {"launcherArgs", ""},
    {"useGameMode", false},
    {"showMangohud", false},
    {"enableWineWayland", false},
    {"autoInstallDxvkNvapi", false},
    {"nvidiaPrime", false},
    {"enableFSR", false},
    {"gamescope",
     {{"enableUpscaling", false},
      {"enableLimiter", false},
      {"enableForceGrabCursor", false},
      {"windowType", "fullscreen"},
      {"gameWidth", ""},
      {"gameHeight", ""},
      {"upscaleWidth", ""},
      {"upscaleHeight", ""},
      {"upscaleMethod", "fsr"},
      {"fpsLimiter", ""},
      {"fpsLimiterNoFocus", ""},
      {"additionalOptions", ""}}},
};

// What Heroic itself assumes where DEFAULTS says otherwise: on Linux it installs DXVK-NVAPI
// into every prefix, and the Flatpak build starts games with GameMode (it ships it).
Json builtin_defaults(const fs::path& root);

// Option ids Heroic carries as its own switches, and the switch of each.
inline const std::vector<std::pair<std::string, std::string>> NATIVE = {
    {"gamemode", "useGameMode"},
    {"mangohud", "showMangohud"},
    {"proton_wayland", "enableWineWayland"},
    {"nvapi", "autoInstallDxvkNvapi"}};

// Options that need NVAPI in the game's prefix, and the variables they set.
inline const std::vector<std::string> NVAPI_USERS = {"nvapi", "anti_lag", "dlss_upgrade", "vulkan_reflex"};
inline const std::vector<std::string> NVAPI_ENV = {"DXVK_NVAPI_VKREFLEX", "PROTON_DLSS_UPGRADE",
                                                   "LOW_LATENCY_LAYER_REFLEX"};

// Whether a wrapper command belongs to one of Kestrune's options.
using KnownWrapper = std::function<bool(std::string_view)>;

struct Read {
    launch::Stored stored;
    Json settings;  // the effective settings
};

struct Game {
    std::string app_name;
    std::string runner;  // "legendary", "gog", "nile", "zoom" or "sideload"
    std::string title;
    std::string platform;  // lower case
    std::string install_path;
    std::map<std::string, std::string> art;  // "cover" and "hero": an address or empty
};

struct PlayStat {
    std::int64_t last = 0;     // Unix seconds, 0 when unknown
    std::int64_t minutes = 0;  // total minutes played
};

// What Heroic runs a game with: the runtime, the tool's name when known, and its vendor
// (native, Wine, or a Proton vendor).
struct Runtime {
    launch::Runtime runtime = launch::Runtime::proton;
    std::optional<std::string> tool;
    launch::ToolVendor vendor = launch::ToolVendor::unknown;
};

// The first of roots() that holds GamesConfig/, config.json or store_cache/.
std::optional<fs::path> find_root();

// Installed games: Epic (legendary's own installs, then the ones it installed through a
// third-party store), then GOG, then Amazon, then ZOOM, then sideloaded, each in file order.
// A game whose app name cannot be used as a file name is listed with one diagnostic
// line; its settings are never read from or written to a file.
std::vector<Game> list_games(const fs::path& root);

std::map<std::string, PlayStat> play_stats(const fs::path& root);

// <root>/GamesConfig/<app>.json, or absent when the app name would not stay inside
// GamesConfig/ (it comes from files other programs wrote).
std::optional<fs::path> config_path(const fs::path& root, std::string_view app);

// Heroic's built-in values, then its global defaults, then the game's own object, each
// non-null key replacing the one before whole; "gamescope" is completed member by member.
Json effective_settings(const fs::path& root, std::string_view app);
// The same with the global defaults already read (default_settings), for a scan of every game.
Json effective_settings(const fs::path& root, std::string_view app, const Json& defaults);
// The same with the game's own object given (taken from a backup, for example).
Json effective_settings_with(const fs::path& root, const Json& own);
// DEFAULTS, then `defaults`, then `own`: the layering the functions above share (they start
// from builtin_defaults of the root instead of DEFAULTS).
Json layered_settings(const Json& defaults, const Json& own);
Json layered_settings(const Json& builtin, const Json& defaults, const Json& own);
// The "defaultSettings" object of config.json, or an empty object.
Json default_settings(const fs::path& root);

// The game's own object in a copy of its GamesConfig file (a backup), or absent when the copy
// cannot be read as a JSON object or holds no object for this game.
std::optional<Json> own_settings_in(const fs::path& file, std::string_view app);

Runtime runtime_of(std::string_view platform, const Json& settings);

// The game's settings as a Stored record. Passthrough: "wrappers" (wrapper entries that
// are not Kestrune's own, written back after Kestrune's) and "nvidia_prime" (Heroic's PRIME
// switch). `injected` is what the global layer added at the last save: a variable that
// needs NVAPI counts against Heroic's NVAPI switch only when the game itself sets it.
// With `own_object`, the game's own object is that one instead of the one in its file (an earlier
// state from a backup).
Read read(const fs::path& root, std::string_view app, const KnownWrapper& known_wrapper,
          const std::vector<std::string>& injected = {}, const Json* own_object = nullptr);

// Writes the values that differ from what Heroic uses now into the game's own object in
// GamesConfig/<app>.json, after copying the file as it was to <app>.json.bak (files::back_up,
// replacing the copy of the previous save) and to the dated <app>_backup_YYYYMMDD_HHMMSS.json.bak
// (files::back_up_dated, kept for good). Everything else in the file stays as it was. False, with nothing written, when nothing differs. Throws
// kestrune::Error when the file exists but cannot be read as JSON (it is never replaced),
// when the app name is not a usable file name, or when writing fails.
bool write(const fs::path& root, std::string_view app, const launch::Parts& parts);
// The same for parts made from settings read earlier: `unchanged`, asked under the file's lock
// before anything is read for writing, says whether the game's settings are still those the
// parts were made from. When it says not, nothing is written and the result is empty, so
// another writer's change made meanwhile stays. An empty `unchanged` checks nothing.
std::optional<bool> write(const fs::path& root, std::string_view app, const launch::Parts& parts,
                          const std::function<bool()>& unchanged);
// The same, told which keys of the game's own object earlier writes added (`created`): such a key
// whose new value means what Heroic would use without it (its own default, or the global
// defaults of config.json) is taken out again instead of being left as an empty list or a copy of
// the default. A key the user's file held before is written as it is, even when emptied. A key
// named by mistake loses nothing: it goes only when the game gets the same without it.
std::optional<bool> write(const fs::path& root, std::string_view app, const launch::Parts& parts,
                          const std::function<bool()>& unchanged, const std::vector<std::string>& created);
// The keys of the game's own object that the write above would leave as added by Kestrune:
// those of `created` still there after it, and those it would add. Worked out from the file as
// it is now, so it can be recorded before the write.
std::vector<std::string> created_keys_after(const fs::path& root, std::string_view app, const launch::Parts& parts,
                                            const std::vector<std::string>& created);

// The Wine and Proton builds Heroic offers for a game, each as the "wineVersion" object Heroic
// stores ({"bin", "name", "type"}, and "wineserver" for a Wine build that has one): the system's
// Wine ("Wine Default") when `system_wine` is given, the builds Heroic downloaded into its tools
// folders ("Wine - …" from tools/wine, "Proton - …" from tools/proton), and Steam's Proton builds
// ("Proton - …") when `steam_root` is given. Only builds whose program is there, each name once.
std::vector<Json> wine_builds(const fs::path& root, const std::optional<fs::path>& system_wine,
                              const std::optional<fs::path>& steam_root);

// Stores `version` as the game's own "wineVersion", or with none removes the game's own so
// Heroic's default applies; the file is backed up and written as by write(). False, with
// nothing written, when the game's own value is that already. Throws kestrune::Error as write().
bool set_wine_version(const fs::path& root, std::string_view app, const std::optional<Json>& version);

// A local file for an artwork address (a file:// or absolute path, or Heroic's own
// images-cache copy), or absent.
std::optional<fs::path> cached_image(const fs::path& root, std::string_view address);

// "heroic://launch?appName={app}&runner={runner}" with the app name percent-encoded.
std::string launch_url(std::string_view runner, std::string_view app);

// Whether a process named "heroic" runs, and a SIGTERM to its main process only (not
// to its child processes), which makes Heroic quit as through its tray menu. True when
// at least one signal was delivered.
bool is_running();
bool request_close();

// The same against another process table and process name, so the logic can be
// exercised without touching a real Heroic.
bool is_running(const fs::path& proc, std::string_view comm);
bool request_close(const fs::path& proc, std::string_view comm);

}  // namespace kestrune::heroic
