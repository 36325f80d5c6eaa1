// The service's construction, its profiles and tools, and access to the library.

#include "kestrune/service/app.h"

#include "kestrune/base/error.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/base/paths.h"
#include "kestrune/steam/steam.h"

#include <algorithm>

namespace kestrune::app {

namespace {

// The main screen's size becomes the preferred resolution, first in the list.
void prefer_main_screen(const std::vector<display::Screen>& screens, std::optional<std::string>& preferred,
                        std::vector<std::string>& list) {
    const auto main = display::main_screen(screens);
    if (!main) return;
    const auto res = main->res();
    if (!res) return;
    preferred = *res;
    if (std::find(list.begin(), list.end(), *res) == list.end()) list.insert(list.begin(), *res);
}

std::vector<int> distinct_rates(const std::vector<display::Screen>& screens) {
    std::set<int> rates;
    for (const auto& screen : screens) {
        if (const auto rate = screen.rate(); rate && *rate > 0) rates.insert(*rate);
    }
    return {rates.begin(), rates.end()};
}

const Json& empty_object() {
    static const Json empty = Json::object();
    return empty;
}

}  // namespace

const games::Game* Library::find(std::string_view key) const {
    const auto found = index.find(std::string(key));
    return found == index.end() ? nullptr : &list[found->second];
}

Kestrune::Kestrune(std::optional<fs::path> data_dir_, Environment environment)
    : data_dir(data_dir_ ? std::move(*data_dir_) : paths::data_dir()),
      settings(data_dir / "settings.json"),
      env_(std::move(environment)) {
    gpu = gpu_detect::detect_gpu(env_.drm, env_.which, env_.pci_ids);
    gpus = gpu_detect::detect_gpus(env_.drm, env_.pci_ids);
    tools = system_check::tool_presence(env_.which, env_.layer_dirs, env_.ntsync);

    auto found_res = display::detect_resolutions(env_.drm);
    preferred_res = std::move(found_res.preferred);
    resolutions = std::move(found_res.list);
    screens = display::detect_screens(env_.which);
    refresh_hz = display::detect_refresh_rate(screens);
    prefer_main_screen(screens, preferred_res, resolutions);
    screen_rates = distinct_rates(screens);

    db = options::load_db(data_dir / "launch_options.json");
    options::adapt_options_to_system(options::definitions(db), env_.which, gpu, paths::proton_log_dir());
    apply_tool_requirements();
    simple_groups = options::build_simple_groups(db);
    exclusions = options::load_exclusions(data_dir / "exclusions.json");
    reload_profiles();

    steam_root = steam::find_steam_root();
    if (steam_root) user_id = steam::find_active_user_id(*steam_root);
    heroic_root = heroic::find_root();
    lutris = lutris::find_install();

    replace_library(std::make_shared<const Library>());
    scan_games();
}

const Json& Kestrune::option_defs() const {
    const Json& defs = options::definitions(db);
    return defs.is_object() ? defs : empty_object();
}

fs::path Kestrune::profiles_dir() const { return data_dir / "profiles"; }

bool Kestrune::steam_ready() const { return steam_root.has_value() && user_id.has_value(); }

std::vector<std::string> Kestrune::launchers() const {
    std::vector<std::string> out;
    if (steam_ready()) out.emplace_back("Steam");
    if (heroic_root) out.emplace_back("Heroic");
    if (lutris) out.emplace_back("Lutris");
    return out;
}

bool Kestrune::any_launcher() const { return !launchers().empty(); }

std::shared_ptr<const Library> Kestrune::library() const {
    std::lock_guard lock(library_mutex_);
    return library_;
}

void Kestrune::replace_library(std::shared_ptr<const Library> next) {
    {
        std::lock_guard lock(library_mutex_);
        library_.swap(next);
    }
    // `next` now holds the old library, released here outside the lock (or later by a
    // lookup still using it).
}

const std::vector<games::Game>& Kestrune::game_list() const {
    // The GUI thread is the only writer of the library, so the object the pointer owns stays
    // alive until the next scan on this same thread.
    return library()->list;
}

std::vector<std::pair<std::string, std::string>> Kestrune::games() const {
    const auto lib = library();
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(lib->list.size());
    for (const auto& game : lib->list) out.emplace_back(game.key, game.name);
    return out;
}

games::Game Kestrune::game(std::string_view key) const {
    const auto lib = library();
    const games::Game* found = lib->find(key);
    if (!found) throw Error("There is no game " + std::string(key) + " in the library.");
    return *found;
}

bool Kestrune::has_game(std::string_view key) const { return library()->find(key) != nullptr; }

void Kestrune::apply_tool_requirements() {
    Json& defs = options::definitions(db);
    if (!defs.is_object()) return;
    for (auto& [id, definition] : defs.items()) {
        if (!definition.is_object()) continue;
        definition.erase("_missing_tool");
        const auto requires_tool = definition.find("requires_tool");
        if (requires_tool == definition.end() || !requires_tool->is_string()) continue;
        const std::string tool = requires_tool->get<std::string>();
        if (tool.empty()) continue;
        const auto present = tools.find(tool);
        if (present == tools.end() || !present->second) definition["_missing_tool"] = tool;
    }
}

void Kestrune::refresh_tools() {
    tools = system_check::tool_presence(env_.which, env_.layer_dirs, env_.ntsync);
    options::adapt_options_to_system(options::definitions(db), env_.which, gpu, paths::proton_log_dir());
    apply_tool_requirements();
}

void Kestrune::reload_profiles() {
    auto loaded = options::load_profiles(profiles_dir());
    profiles = std::move(loaded.by_app_id);
    profile_errors = std::move(loaded.errors);
    name_index_ = profile_name_index(profiles);
}

std::map<std::string, std::string> Kestrune::profile_name_index(const std::map<std::string, Json>& profiles) {
    // Profiles are walked in the order they were loaded: by file name.
    std::vector<std::pair<std::string, const std::string*>> order;
    for (const auto& [app_id, profile] : profiles) {
        const auto file = profile.find("_file");
        order.emplace_back(file != profile.end() && file->is_string() ? file->get<std::string>() : std::string(), &app_id);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::map<std::string, std::string> index;
    const auto claim = [&](const Json& name, const std::string& app_id) {
        if (!name.is_string()) return;
        std::string normal = games::normalize_name(name.get<std::string>());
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

std::optional<Json> Kestrune::profile_for(std::string_view key) const {
    const auto lib = library();
    const games::Game* game = lib->find(key);
    if (!game) return std::nullopt;
    std::string app_id;
    if (game->source == "steam") {
        app_id = game->key;
    } else {
        const auto found = name_index_.find(games::normalize_name(game->name));
        if (found == name_index_.end()) return std::nullopt;
        app_id = found->second;
    }
    const auto profile = profiles.find(app_id);
    if (profile == profiles.end()) return std::nullopt;
    return profile->second;
}

bool Kestrune::has_profile(std::string_view key) const { return profile_for(key).has_value(); }

}  // namespace kestrune::app
