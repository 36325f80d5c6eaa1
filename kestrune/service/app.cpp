// The service's construction, its profiles and tools, access to the library, and the pieces
// it hands out.

#include "kestrune/service/app.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/error.h"
#include "kestrune/base/paths.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/launch/option_load.h"
#include "kestrune/launch/profiles.h"
#include "kestrune/service/ahead.h"
#include "kestrune/steam/steam.h"

#include <algorithm>
#include <exception>
#include <future>

namespace kestrune::app {

namespace {

// The Steam user is looked up only inside a found root, so without a root `user_id` keeps its
// default. The constructor calls this on the second thread, and it touches no member of the
// service.
LauncherHomes find_launchers() {
    LauncherHomes homes;
    homes.steam_root = steam::find_steam_root();
    if (homes.steam_root) homes.user_id = steam::find_active_user_id(*homes.steam_root);
    homes.heroic_root = heroic::find_root();
    homes.lutris = lutris::find_install();
    return homes;
}

}  // namespace

// `data_dir_` is declared before `settings_` in the class, so it is already set when the settings
// path is built from it; swapping the two declarations would break that.
Kestrune::Kestrune(std::optional<fs::path> data_dir, Environment environment)
    : data_dir_(data_dir ? std::move(*data_dir) : paths::data_dir()),
      settings_(data_dir_ / "settings.json"),
      env_(std::move(environment)) {
    // The library scan needs the exclusions but nothing of the machine, whose detection may
    // wait on an outside program (lspci, where sysfs names no card) and whose database work
    // follows; so the launchers are found and scanned on a second thread meanwhile. Both run
    // ahead with their diagnostics held, and the lines are printed where the documented order
    // puts them, so the output and any error read exactly as if everything ran in turn.
    const Ahead exclusions = run_held([this] { exclusions_ = launch::load_exclusions(data_dir_ / "exclusions.json"); });
    // If a step below throws while the scan runs on its own thread, destroying this future waits
    // for that thread. Locals go before members, so the scan never writes into a service already
    // torn down.
    std::future<Ahead> scan;
    // With failed exclusions no scan starts and `scan` stays without a state.
    // `exclusions.finish()` then throws before `scan.get()` could be reached.
    if (!exclusions.error) scan = start_ahead([this] {
        homes_ = find_launchers();
        // Readers such as `games()` dereference the library without a null check, so an empty one
        // is put in place before the scan.
        replace_library(std::make_shared<const Library>());
        scan_games();
    });

    // Until `scan.get()` returns, `homes_` and the library belong to the second thread, so the
    // steps from here on must leave them alone. `machine_` comes first because `adapt_options`
    // dereferences it.
    machine_ = std::make_shared<const Machine>(detect_machine(env_));
    launch::LoadedOptions database = launch::load_option_db(data_dir_ / "launch_options.json");
    file_options_ = std::move(database.options);
    adapt_options();
    simple_groups_ = std::move(database.simple_groups);
    exclusions.finish();
    profile_variables_ = launch::load_profile_variables(data_dir_ / "profile_variables.json");
    reload_profiles();
    // Waits for the scan, then prints its held lines after those of the profiles, or throws its
    // error.
    scan.get().finish();
}

// ---- pieces ----------------------------------------------------------------------------------------

std::shared_ptr<const Machine> Kestrune::machine() const { return machine_; }

std::shared_ptr<const Library> Kestrune::library() const {
    std::lock_guard lock(library_mutex_);
    return library_;
}

ArtLookup Kestrune::art_lookup() const { return ArtLookup(library()); }

GameEditor Kestrune::editor(std::string_view key) {
    GameEditor editor(*this, std::string(key));
    editor.check();
    return editor;
}

GlobalFeatures Kestrune::global_features() { return GlobalFeatures(*this); }

Preferences Kestrune::preferences() { return Preferences(settings_); }

// `next` must not be null, since callers of `library()` use the result unchecked.
void Kestrune::replace_library(std::shared_ptr<const Library> next) {
    {
        std::lock_guard lock(library_mutex_);
        library_.swap(next);
    }
    // `next` now holds the old library, released here outside the lock (or later by a
    // lookup still using it).
}

// ---- folders and launchers ---------------------------------------------------------------------------

fs::path Kestrune::profiles_dir() const { return data_dir_ / "profiles"; }

fs::path Kestrune::art_dir() const { return data_dir_ / "art"; }

bool Kestrune::steam_ready() const { return homes_.steam_ready(); }

std::vector<std::string> Kestrune::launchers() const {
    std::vector<std::string> out;
    if (steam_ready()) out.emplace_back("Steam");
    if (homes_.heroic_root) out.emplace_back("Heroic");
    if (homes_.lutris) out.emplace_back("Lutris");
    return out;
}

// A Steam folder that was found but is not ready does not count here.
bool Kestrune::any_launcher() const { return !launchers().empty(); }

// ---- the option database and tools ----------------------------------------------------------------------

void Kestrune::adapt_options() {
    // Starts from the database as read, not from `options_`, so a second call after a tool check
    // does not adapt an already adapted copy. The availability is worked out from the result and
    // has to follow.
    options_ = launch::adapt_options_to_system(file_options_, env_.which, machine_->gpu, paths::proton_log_dir());
    const Machine& machine = *machine_;
    availability_ = launch::option_availability(options_, env_.which, machine.gpu,
                                                [&machine](std::string_view tool) { return machine.has_tool(tool); });
}

// Copies the machine and replaces only its tools, so cards and screens stay as first detected and
// holders of the old snapshot see no change.
void Kestrune::refresh_tools() {
    auto next = std::make_shared<Machine>(*machine_);
    next->tools = system_check::tool_presence(env_.which, env_.layer_dirs, env_.ntsync);
    // Must precede `adapt_options`, which reads the tools through `machine_`.
    machine_ = std::move(next);
    adapt_options();
}

// ---- the library -----------------------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> Kestrune::games() const {
    const auto lib = library();
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(lib->list.size());
    for (const auto& game : lib->list) out.emplace_back(game.key, game.name);
    return out;
}

games::Game Kestrune::game(std::string_view key) const {
    // `found` points into this snapshot, so `lib` has to stay held until the game is copied out.
    // `no_such_game` must not return, because the pointer is dereferenced right after it.
    const auto lib = library();
    const games::Game* found = lib->find(key);
    if (!found) no_such_game(key);
    return *found;
}

bool Kestrune::has_game(std::string_view key) const { return library()->find(key) != nullptr; }

std::optional<fs::path> Kestrune::find_art(std::string_view key, std::string_view kind, bool allow_downloads) const {
    return art_lookup().find_art(key, kind, allow_downloads);
}

// ---- profiles ------------------------------------------------------------------------------------------------

void Kestrune::reload_profiles() {
    // Loaded in full before any member changes, so an exception here leaves the old profiles in
    // place. The index is rebuilt last because its app ids must exist in `profiles_`.
    auto loaded = launch::load_profiles(profiles_dir());
    profiles_ = std::move(loaded.by_app_id);
    profile_errors_ = std::move(loaded.errors);
    name_index_ = profile_name_index(profiles_);
}

std::map<std::string, std::string> Kestrune::profile_name_index(const std::map<std::string, Json>& profiles) {
    // Profiles are walked in the order they were loaded: by file name.
    std::vector<std::pair<std::string, const std::string*>> order;
    for (const auto& [app_id, profile] : profiles) {
        const auto file = profile.find("_file");
        // A profile without a text `_file` sorts as an empty name, ahead of the others. The
        // pointers refer to keys of `profiles`, which outlives `order`.
        order.emplace_back(file != profile.end() && file->is_string() ? file->get<std::string>() : std::string(), &app_id);
    }
    // Stable, so profiles with equal file names keep the map's order, which compares app ids as
    // text: "10" before "9".
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::map<std::string, std::string> index;
    const auto claim = [&](const Json& name, const std::string& app_id) {
        if (!name.is_string()) return;
        std::string normal = games::normalize_name(name.get<std::string>());
        // `emplace` leaves an existing entry alone, so the first claim wins. If a.json (app 20)
        // has the alias "Moon" and b.json (app 10) the name "Moon", the index gives 20, although
        // the map lists 10 first. Names that normalise to nothing are dropped, or they would match
        // one another.
        if (!normal.empty()) index.emplace(std::move(normal), app_id);
    };
    for (const auto& [file, app_id] : order) {
        const Json& profile = profiles.at(*app_id);
        if (const auto name = profile.find("name"); name != profile.end()) claim(*name, *app_id);
        if (const auto aliases = profile.find("aliases"); aliases != profile.end() && aliases->is_array()) {
            for (const auto& alias : *aliases) claim(alias, *app_id);
        }
    }
    return index;
}

// A Steam game's key is used directly as the app id; a game from another source is matched by its
// normalised name, the same form the index is built with. An unknown key, an unmatched name and an
// app id without a profile all give an absent result.
std::optional<Json> Kestrune::profile_for(std::string_view key) const {
    const auto lib = library();
    const games::Game* game = lib->find(key);
    if (!game) return std::nullopt;
    std::string app_id;
    if (game->source == games::Source::steam) {
        app_id = game->key;
    } else {
        const auto found = name_index_.find(games::normalize_name(game->name));
        if (found == name_index_.end()) return std::nullopt;
        app_id = found->second;
    }
    const auto profile = profiles_.find(app_id);
    if (profile == profiles_.end()) return std::nullopt;
    return profile->second;
}

bool Kestrune::has_profile(std::string_view key) const { return profile_for(key).has_value(); }

}  // namespace kestrune::app
