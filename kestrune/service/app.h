#pragma once

#include "kestrune/launch/global_features.h"
#include "kestrune/launch/launch.h"
#include "kestrune/launch/option_db.h"
#include "kestrune/launch/options.h"
#include "kestrune/service/editor.h"
#include "kestrune/service/games.h"
#include "kestrune/service/global.h"
#include "kestrune/service/history.h"
#include "kestrune/service/library.h"
#include "kestrune/service/library_view.h"
#include "kestrune/service/machine.h"
#include "kestrune/service/preferences.h"
#include "kestrune/service/settings.h"
#include "kestrune/service/system_view.h"
#include "kestrune/steam/compat.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The service object through which the interface, kestrunectl and the self-test do
// everything: it owns the option database, the settings store, the detected hardware and the
// game library of every launcher, and ties the global feature layer to each game's record.
// No GUI code here, and no public state: a page takes the one piece it needs.
//
//   machine()          the detected machine: cards, screens, tools (immutable snapshot)
//   library()          the scanned games (immutable snapshot)
//   art_lookup()       cover art over one library snapshot, for the art workers
//   editor(key)        one game: read, preview, save, availability, clashes, Proton, ...
//   global_features()  the global feature choices, typed, and applying them to every game
//   preferences()      the simple view and the update check's settings
//   library_view()     the games, rescans, art and editors, for the library and game pages
//   system_view()      the machine, tools, profiles and folders, for the settings page
//
// Lifetimes: the snapshots are `std::shared_ptr<const …>` and stay valid, unchanged, for as
// long as they are held, on any thread; a rescan or a tool check builds new ones. ArtLookup
// holds its snapshot and needs nothing else. GameEditor, GlobalFeatures and Preferences refer
// to the service and are valid while it lives. Threads: everything runs on the GUI thread,
// except `library`, `art_lookup` and `find_art`, which the art workers may call from their own
// threads while the GUI thread rescans.
namespace kestrune::app {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Proton vendor → the name the user knows it by.
inline const std::map<std::string, std::string> PROTON_NAMES = {
    {"ge", "GE-Proton"}, {"cachy", "Proton-CachyOS"}, {"valve", "Valve's Proton"}};

// The option ids a launcher can switch on by itself, by source.
inline const std::map<games::Source, std::vector<std::string>> NATIVE_SWITCHES = {
    {games::Source::heroic, {"gamemode", "mangohud", "proton_wayland", "nvapi"}},
    {games::Source::lutris, {"gamemode", "mangohud"}}};

// One backup as found, with what it holds for the game (history.cpp).
struct BackupCopy;

class Kestrune {
public:
    // Builds the service in the documented order: settings, graphics cards, tools, screens,
    // option database, simple groups, exclusions, profiles, launchers, library scan. Without a
    // folder the process-wide data folder is used. Throws kestrune::Error when the option
    // database cannot be read; launcher scans never throw.
    explicit Kestrune(std::optional<fs::path> data_dir = std::nullopt, Environment environment = {});
    Kestrune(const Kestrune&) = delete;
    Kestrune& operator=(const Kestrune&) = delete;

    // ---- the pieces the pages take ---------------------------------------------------------------
    // The machine as detected; `refresh_tools` replaces it.
    std::shared_ptr<const Machine> machine() const;
    // The current library; a rescan or a changed entry replaces it. Safe on any thread.
    std::shared_ptr<const Library> library() const;
    // An art lookup over the current library. Safe on any thread.
    ArtLookup art_lookup() const;
    // Throws kestrune::Error for a key that is not in the library.
    GameEditor editor(std::string_view key);
    GlobalFeatures global_features();
    Preferences preferences();
    // The library and editors, for the library and game pages.
    LibraryView library_view() { return LibraryView(*this); }
    // The machine, tools, profiles and folders, for the settings page.
    SystemView system_view() { return SystemView(*this); }

    // ---- folders and launchers -------------------------------------------------------------------
    const fs::path& data_dir() const { return data_dir_; }
    fs::path profiles_dir() const;
    fs::path art_dir() const;
    fs::path proton_log_dir() const;
    std::optional<fs::path> newest_proton_log() const;
    const LauncherHomes& launcher_homes() const { return homes_; }
    bool steam_ready() const;
    // "Steam" (only when ready), "Heroic", "Lutris": the launchers found, in display order.
    std::vector<std::string> launchers() const;
    bool any_launcher() const;

    // ---- the option database and the community profiles ----------------------------------------
    // The options of the database, adapted to this machine, and what the machine lacks to use
    // them.
    const launch::OptionDb& options() const { return options_; }
    const launch::OptionAvailability& availability() const { return availability_; }
    const std::vector<launch::SimpleGroup>& simple_groups() const { return simple_groups_; }
    size_t profile_count() const { return profiles_.size(); }
    // One line per profile file that could not be read.
    const std::vector<std::string>& profile_errors() const { return profile_errors_; }
    void reload_profiles();
    std::optional<Json> profile_for(std::string_view key) const;
    bool has_profile(std::string_view key) const;
    // Normalised name → app id, the first profile (in file name order) keeping a name.
    static std::map<std::string, std::string> profile_name_index(const std::map<std::string, Json>& profiles);

    // ---- the library -------------------------------------------------------------------------------
    // Rebuilds the library from every launcher; one launcher's failure costs only its games.
    void scan_games();
    // (key, name) in library order.
    std::vector<std::pair<std::string, std::string>> games() const;
    // Throws kestrune::Error for a key that is not in the library.
    games::Game game(std::string_view key) const;
    bool has_game(std::string_view key) const;
    // The games with settings of their own.
    std::set<std::string> tuned_ids() const;
    // Adds a non-Steam game and rescans. The caller has closed Steam. Throws kestrune::Error
    // when the shortcut cannot be written; a Proton build that cannot be set afterwards is
    // reported in the result, since the game is in Steam by then.
    AddedGame add_game(std::string_view name, const fs::path& program);
    // Detects the tools again: a new `machine()`, and the database adapted to it.
    void refresh_tools();
    // Safe on any thread, also while the GUI thread rescans the library. Never throws.
    std::optional<fs::path> find_art(std::string_view key, std::string_view kind = "cover",
                                     bool allow_downloads = true) const;
    std::string dump_debug() const;

    // ---- questions about an option and a game ------------------------------------------------------
    // The game editor asks these for its game. Here an empty or unknown key means no
    // particular game, and the answer is the one for no game (or empty, or absent).
    bool usable(std::string_view id) const;
    bool fits_game(std::string_view id, std::string_view key = {}) const;
    bool tool_ok(std::string_view id, std::string_view key = {}) const;
    bool usable_for(std::string_view id, std::string_view key = {}) const;
    std::string why_not(std::string_view id, std::string_view key = {}) const;
    launch::GameState recommended_state(std::string_view key) const;
    // The recommended state and every profile entry it leaves out, with the reason.
    launch::Recommendation recommendation(std::string_view key) const;
    static bool state_is_empty(const launch::GameState& state);
    std::vector<std::string> recommended(std::string_view key) const;
    bool has_recommendation(std::string_view key) const;
    std::vector<std::string> conflicts(std::string_view id, const std::vector<std::string>& enabled) const;
    std::set<std::string> native_capable(std::string_view key) const;
    bool known_wrapper(std::string_view word) const;
    // Absent for a game that opted out of the global features.
    std::optional<global_features::Layer> layer_for(std::string_view key) const;
    ProtonChoice proton_for(std::string_view key) const;
    bool can_change_proton(std::string_view key) const;
    std::string current_string(std::string_view key) const;
    std::string launch_url(std::string_view key) const;
    PlayStats play_stats(std::string_view key) const;
    std::optional<fs::path> proton_log(std::string_view key) const;
    std::optional<fs::path> game_folder(std::string_view key) const;
    // "steam" and/or "heroic": the launchers to close before the games (all when absent) may be
    // written.
    std::vector<std::string> needs_closing(const std::optional<std::vector<std::string>>& keys = std::nullopt) const;

    // ---- reading and writing games -------------------------------------------------------------------
    // Throws kestrune::Error for a key that is not in the library.
    launch::GameState read_game(std::string_view key) const;
    std::string preview(std::string_view key, const launch::GameState& state) const;
    // Writes the launcher's file, then records the injected tokens and "tuned", then saves the
    // settings. The caller has closed the launcher. Throws kestrune::Error.
    std::string save_game(std::string_view key, const launch::GameState& state);
    // The caller has closed Steam. Throws kestrune::Error.
    void set_proton(std::string_view key, const std::optional<std::string>& tool);

    // ---- earlier settings from the launchers' backups -------------------------------------------------
    // The backups of the game's launcher files, newest first, each with what differs from the
    // game's settings now. Never throws: a game that is not in the library has none, and a
    // backup that cannot be read is listed as not usable, with the reason.
    std::vector<Backup> backups(std::string_view key) const;
    // Whether the game has any backup to list, found by name only (nothing is opened).
    bool has_backups(std::string_view key) const;
    // Puts back the game's settings as `backup` (a path `backups` lists) holds them: only this
    // game's entry is taken out of it and saved like an edit (`save_game`, or `set_proton` for a
    // copy of config.vdf), so every other game in the file stays as it is now. The caller has
    // closed the launcher. Returns the new preview. Throws kestrune::Error, with nothing
    // written, for a path that is not one of the game's backups or one that is not usable.
    std::string restore(std::string_view key, const fs::path& backup);

    // ---- the global features ------------------------------------------------------------------------
    // Built anew on every call. Throws kestrune::Error when the configuration folder cannot be
    // created.
    global_features::Context global_context() const;
    global_features::Layer global_layer() const;
    std::vector<std::string> global_summary() const;
    bool global_pending() const;
    // Writes every game again with the current global layer; the number of games whose stored
    // settings changed. A game another program saved after it was read here is left as saved
    // and counts as a failure. Throws kestrune::Error with the collected failures after
    // everything else was written and recorded.
    int apply_global_to_all();

    // ---- Steam's compatibility tools ------------------------------------------------------------------
    // Read once on first use, then kept for the process's lifetime.
    const std::vector<steam::CompatTool>& compat_tools() const;
    std::optional<std::string> steam_default_tool() const;
    std::optional<std::string> best_proton() const;
    std::vector<std::string> proton_warnings(const launch::GameState& state, std::string_view vendor) const;

private:
    friend class GameEditor;
    friend class GlobalFeatures;
    friend class GlobalApply;

    // What saving a game records in the settings (tuned: Heroic and Lutris games only).
    using Remembered = settings::GameRecord;
    struct ApplyRun;

    // Fits the database as read to the machine as detected now.
    void adapt_options();
    void scan_steam(std::vector<games::Game>& found);
    void scan_heroic(std::vector<games::Game>& found) const;
    void scan_lutris(std::vector<games::Game>& found) const;
    void replace_library(std::shared_ptr<const Library> next);
    void update_shortcut_entry(const Library& lib, const games::Game& game, const std::string& object);

    std::map<std::string, std::string> all_launch_options() const;
    std::map<std::uint32_t, std::string> shortcut_strings() const;
    global_features::Layer layer_for_runtime(const global_features::Layer& layer, const games::Game* game) const;
    std::optional<global_features::Layer> layer_for_game(const games::Game* game,
                                                         const global_features::Layer& global) const;
    // `copy`, when given, is the game's own settings from a backup (Heroic's object of the game,
    // Lutris's whole configuration) read instead of its file; `injected`, when given, the tokens
    // to take out instead of those recorded for the game. `stored`, when given, receives what
    // Heroic's or Lutris's file held for the game, before it was made into a state.
    launch::GameState read_stored(const games::Game& game, const std::string* steam_string, const Json* copy = nullptr,
                                  const std::vector<std::string>* injected = nullptr,
                                  launch::Stored* stored = nullptr) const;
    // Without `read_them`, only found: each is listed as usable without being opened.
    std::vector<BackupCopy> backup_copies(const games::Game& game, bool read_them = true) const;
    launch::GameState backup_state(const games::Game& game, const BackupCopy& copy) const;
    std::optional<std::string> current_tool(const games::Game& game) const;
    void read_card_choice(launch::GameState& state) const;
    bool card_choice_stored(const games::Game& game, const launch::GameState& state) const;
    launch::Parts parts_for(const games::Game& game, const launch::GameState& state,
                            const std::optional<global_features::Layer>& layer) const;
    std::string compose_for(const games::Game& game, const launch::GameState& state,
                            const std::optional<global_features::Layer>& layer) const;
    bool write_launcher_file(const games::Game& game, const launch::Parts& parts) const;
    static Remembered record_for(const games::Game& game, const launch::GameState& state, const launch::Parts& parts);
    void remember(const Remembered& record);

    // The write of a Heroic or Lutris game's own file with everything it needs copied in, so it
    // may run on any thread; true when the file changed. With `unchanged`, asked under the
    // file's lock, nothing is written when it says the game's settings are no longer those the
    // parts were made from, and the result is empty. Throws kestrune::Error when the game's
    // launcher was not found.
    std::function<std::optional<bool>()> own_file_write(const games::Game& game, const launch::Parts& parts,
                                                        std::function<bool()> unchanged = {}) const;
    // Whether a Heroic or Lutris game's file, read again, still holds `planned` for it; with
    // everything copied in, like the write. `options` are the adapted options, shared by every
    // game of one apply.
    std::function<bool()> stored_unchanged(const games::Game& game, launch::Stored planned,
                                           std::shared_ptr<const launch::OptionDb> options) const;

    // Applying the global features to every game: planning (reading every game and making its
    // parts) in as many steps as the caller likes, writing the Heroic and Lutris files and
    // Steam's two batches, then recording and reporting.
    std::unique_ptr<ApplyRun> begin_global_apply();
    bool plan_global_apply(ApplyRun& run, std::chrono::steady_clock::time_point deadline);
    void plan_game(const games::Game& game, const global_features::Layer& global, ApplyRun& run);
    static void write_global_files(ApplyRun& run);
    int finish_global_apply(ApplyRun& run);

    // The launch strings of localconfig.vdf with the exact bytes they were read from: a file
    // that reads back the same is not parsed again.
    struct LaunchStrings {
        std::string bytes;
        std::map<std::string, std::string> strings;
    };

    fs::path data_dir_;
    settings::Settings settings_;
    Environment env_;
    std::shared_ptr<const Machine> machine_;
    launch::OptionDb file_options_;  // the option database as read
    launch::OptionDb options_;       // the same, adapted to this machine
    launch::OptionAvailability availability_;
    std::vector<launch::SimpleGroup> simple_groups_;
    std::set<std::string> exclusions_;
    std::set<std::string, std::less<>> profile_variables_;  // harmless variables profiles may set
    std::map<std::string, Json> profiles_;  // by app id
    std::vector<std::string> profile_errors_;
    std::map<std::string, std::string> name_index_;
    LauncherHomes homes_;
    mutable std::optional<LaunchStrings> launch_strings_;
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
