#pragma once

#include "kestrune/system/display.h"
#include "kestrune/service/games.h"
#include "kestrune/launch/global_features.h"
#include "kestrune/system/gpu_detect.h"
#include "kestrune/launch/launch.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/launch/options.h"
#include "kestrune/base/process.h"
#include "kestrune/service/settings.h"
#include "kestrune/steam/compat.h"
#include "kestrune/system/system_check.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The service object through which the interface, kestrunectl and the self-test do
// everything: it owns the option database, the settings store, the detected hardware and the
// game library of every launcher, and ties the global feature layer to each game's record.
// No GUI code here. Every operation runs on the GUI thread, except `find_art`, which the art
// workers call from their own threads.
namespace kestrune::app {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Where the machine is looked at. The defaults are the real system; tests and benchmarks give
// fake sysfs trees and a program lookup that finds nothing.
struct Environment {
    fs::path drm = gpu_detect::DRM_DIR;
    std::vector<fs::path> pci_ids = gpu_detect::PCI_IDS_PATHS;
    process::Lookup which = process::which;
    std::vector<fs::path> layer_dirs = system_check::vulkan_layer_dirs();
    fs::path ntsync = system_check::NTSYNC_DEVICE;
};

// Proton vendor → the name the user knows it by.
inline const std::map<std::string, std::string> PROTON_NAMES = {
    {"ge", "GE-Proton"}, {"cachy", "Proton-CachyOS"}, {"valve", "Valve's Proton"}};

// The option ids a launcher can switch on by itself, by source.
inline const std::map<std::string, std::vector<std::string>> NATIVE_SWITCHES = {
    {"heroic", {"gamemode", "mangohud", "proton_wayland", "nvapi"}}, {"lutris", {"gamemode", "mangohud"}}};

// Everything the art lookup needs, copied at each library scan so that the lookup never reads
// state the GUI thread may be replacing.
struct ArtSources {
    std::optional<fs::path> steam_root;
    std::optional<std::string> user_id;
    std::optional<fs::path> heroic_root;
    std::optional<lutris::LutrisInstall> lutris;
    fs::path art_dir;
};

// The scanned library: games sorted by name, and where each key sits. Never changed once
// built; a rescan builds a new one.
struct Library {
    std::vector<games::Game> list;
    std::unordered_map<std::string, size_t> index;
    ArtSources art;

    const games::Game* find(std::string_view key) const;
};

struct CardRole {
    std::string target;  // "nvidia" or "vvvv:dddd"
    std::string name;    // the card's name

    bool operator==(const CardRole&) const = default;
};

struct ProtonChoice {
    std::optional<std::string> tool;  // the internal tool name
    std::string vendor;

    bool operator==(const ProtonChoice&) const = default;
};

struct PlayStats {
    std::int64_t last = 0;                // Unix time, 0 when never or unknown
    std::optional<std::int64_t> minutes;  // total, when the launcher keeps it

    bool operator==(const PlayStats&) const = default;
};

class Kestrune {
public:
    // Builds the service in the documented order: settings, graphics cards, tools, screens,
    // option database, simple groups, exclusions, profiles, launchers, library scan. Without a
    // folder the process-wide data folder is used. Throws kestrune::Error when the option
    // database cannot be read; launcher scans never throw.
    explicit Kestrune(std::optional<fs::path> data_dir = std::nullopt, Environment environment = {});
    Kestrune(const Kestrune&) = delete;
    Kestrune& operator=(const Kestrune&) = delete;

    // ---- state -------------------------------------------------------------------------------
    fs::path data_dir;
    settings::Settings settings;
    gpu_detect::GpuInfo gpu;
    std::vector<gpu_detect::GpuCard> gpus;  // fastest first
    system_check::Presence tools;
    std::optional<std::string> preferred_res;
    std::vector<std::string> resolutions;
    std::vector<display::Screen> screens;
    std::optional<int> refresh_hz;
    std::vector<int> screen_rates;  // distinct, non-zero, ascending
    Json db;                        // the whole option database, adapted to this machine
    std::vector<options::SimpleGroup> simple_groups;
    std::set<std::string> exclusions;
    std::map<std::string, Json> profiles;  // by app id
    std::vector<std::string> profile_errors;
    std::optional<fs::path> steam_root;
    std::optional<std::string> user_id;
    std::optional<fs::path> heroic_root;
    std::optional<lutris::LutrisInstall> lutris;

    // The option definitions ("launch_options" of the database).
    const Json& option_defs() const;

    // ---- construction and library --------------------------------------------------------------
    fs::path profiles_dir() const;
    bool steam_ready() const;
    // "Steam" (only when ready), "Heroic", "Lutris": the launchers found, in display order.
    std::vector<std::string> launchers() const;
    bool any_launcher() const;

    // Rebuilds the library from every launcher; one launcher's failure costs only its games.
    void scan_games();
    // The games sorted by name (then key). Valid until the next scan.
    const std::vector<games::Game>& game_list() const;
    // (key, name) in library order.
    std::vector<std::pair<std::string, std::string>> games() const;
    // Throws kestrune::Error for a key that is not in the library.
    games::Game game(std::string_view key) const;
    bool has_game(std::string_view key) const;

    void reload_profiles();
    void refresh_tools();
    std::optional<Json> profile_for(std::string_view key) const;
    bool has_profile(std::string_view key) const;
    // Normalised name → app id, the first profile (in file name order) keeping a name.
    static std::map<std::string, std::string> profile_name_index(const std::map<std::string, Json>& profiles);

    // ---- availability and recommendations ---------------------------------------------------
    // An empty key means no particular game; an unknown key is treated the same way.
    bool usable(std::string_view id) const;
    bool fits_game(std::string_view id, std::string_view key = {}) const;
    bool tool_ok(std::string_view id, std::string_view key = {}) const;
    bool usable_for(std::string_view id, std::string_view key = {}) const;
    std::string why_not(std::string_view id, std::string_view key = {}) const;
    launch::GameState recommended_state(std::string_view key) const;
    static bool state_is_empty(const launch::GameState& state);
    std::vector<std::string> recommended(std::string_view key) const;
    bool has_recommendation(std::string_view key) const;
    std::vector<std::string> conflicts(std::string_view id, const std::vector<std::string>& enabled) const;
    std::set<std::string> native_capable(std::string_view key) const;
    bool known_wrapper(std::string_view word) const;
    // Built anew on every call. Throws kestrune::Error when the configuration folder cannot be
    // created.
    global_features::Context global_context() const;
    global_features::Layer global_layer() const;
    // Absent for a game that opted out of the global features.
    std::optional<global_features::Layer> layer_for(std::string_view key) const;
    std::vector<std::string> global_summary() const;

    // ---- reading, previewing and saving -------------------------------------------------------
    std::map<std::string, std::string> all_launch_options() const;
    std::map<std::uint32_t, std::string> shortcut_strings() const;
    std::string current_string(std::string_view key) const;
    std::set<std::string> tuned_ids() const;
    // Throws kestrune::Error for a key that is not in the library.
    launch::GameState read_game(std::string_view key) const;
    std::string preview(std::string_view key, const launch::GameState& state) const;
    // Writes the launcher's file, then records the injected tokens and "tuned", then saves the
    // settings. The caller has closed the launcher. Throws kestrune::Error.
    std::string save_game(std::string_view key, const launch::GameState& state);
    // Writes every game again with the current global layer; the number of games whose stored
    // settings changed. Throws kestrune::Error with the collected failures after everything
    // else was written and recorded.
    int apply_global_to_all();
    bool global_pending() const;
    // "steam" and/or "heroic": the launchers to close before the games (all when absent) may be
    // written.
    std::vector<std::string> needs_closing(const std::optional<std::vector<std::string>>& keys = std::nullopt) const;
    std::string launch_url(std::string_view key) const;

    // ---- Proton, graphics cards, logs, art, diagnostics -----------------------------------------
    bool hybrid() const;
    static std::string gpu_target(const gpu_detect::GpuCard& card);
    std::map<std::string, CardRole> gpu_roles() const;
    std::vector<std::pair<std::string, std::string>> gpu_choices() const;
    std::optional<gpu_detect::GpuCard> card_for_target(std::string_view target) const;
    fs::path art_dir() const;
    // Read once on first use, then kept for the process's lifetime.
    const std::vector<steam::CompatTool>& compat_tools() const;
    bool can_change_proton(std::string_view key) const;
    ProtonChoice proton_for(std::string_view key) const;
    std::optional<std::string> steam_default_tool() const;
    // The caller has closed Steam. Throws kestrune::Error.
    void set_proton(std::string_view key, const std::optional<std::string>& tool);
    std::optional<std::string> best_proton() const;
    std::vector<std::string> proton_warnings(const launch::GameState& state, std::string_view vendor) const;
    // Adds a non-Steam game and returns its key. The caller has closed Steam. Throws
    // kestrune::Error.
    std::string add_game(std::string_view name, const fs::path& program);
    PlayStats play_stats(std::string_view key) const;
    fs::path proton_log_dir() const;
    std::optional<fs::path> proton_log(std::string_view key) const;
    std::optional<fs::path> newest_proton_log() const;
    std::optional<fs::path> game_folder(std::string_view key) const;
    // Safe on any thread, also while the GUI thread rescans the library. Never throws.
    std::optional<fs::path> find_art(std::string_view key, std::string_view kind = "cover",
                                     bool allow_downloads = true) const;
    std::string dump_debug() const;

private:
    struct Remembered {
        std::string key;
        std::vector<std::string> injected;
        bool tuned = false;
    };

    void apply_tool_requirements();
    void scan_steam(std::vector<games::Game>& found);
    void scan_heroic(std::vector<games::Game>& found) const;
    void scan_lutris(std::vector<games::Game>& found) const;
    // The current library, safe to hold on any thread while the GUI thread replaces it.
    std::shared_ptr<const Library> library() const;
    void replace_library(std::shared_ptr<const Library> next);

    global_features::Layer layer_for_runtime(const global_features::Layer& layer, const games::Game* game) const;
    std::optional<global_features::Layer> layer_for_game(const games::Game* game,
                                                         const global_features::Layer& global) const;
    launch::GameState read_stored(const games::Game& game, const std::string* steam_string) const;
    bool card_choice_stored(const games::Game& game, const launch::GameState& state) const;
    launch::Parts parts_for(const games::Game& game, const launch::GameState& state,
                            const std::optional<global_features::Layer>& layer) const;
    std::string compose_for(const games::Game& game, const launch::GameState& state,
                            const std::optional<global_features::Layer>& layer) const;
    bool write_launcher_file(const games::Game& game, const launch::Parts& parts) const;
    void remember(const Remembered& record);
    std::string proton_vendor_of(const games::Game* game) const;

    // The launch strings of localconfig.vdf with the exact bytes they were read from: a file
    // that reads back the same is not parsed again.
    struct LaunchStrings {
        std::string bytes;
        std::map<std::string, std::string> strings;
    };

    Environment env_;
    mutable std::optional<LaunchStrings> launch_strings_;
    std::map<std::string, std::string> name_index_;
    std::map<std::string, std::string> compat_mapping_;
    mutable std::optional<std::vector<steam::CompatTool>> compat_tools_;
    // Guards only the pointer: it is copied or replaced under the lock, never used under it.
    mutable std::mutex library_mutex_;
    std::shared_ptr<const Library> library_;
};

// The game's state carries settings of its own; `count_arguments` is false for non-Steam
// shortcuts, whose arguments are usually what their program needs to start at all.
bool has_own_settings(const launch::GameState& state, bool count_arguments);

}  // namespace kestrune::app
