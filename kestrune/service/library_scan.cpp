// The library scan (Steam games, non-Steam shortcuts, Heroic and Lutris games in one list),
// and adding a non-Steam game to it.

#include "kestrune/service/library_scan.h"

#include "kestrune/service/core.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/text.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/launch/proton_class.h"
#include "kestrune/service/ahead.h"
#include "kestrune/service/library_marks.h"
#include "kestrune/service/proton_choice.h"
#include "kestrune/steam/appinfo.h"
#include "kestrune/steam/compat.h"
#include "kestrune/steam/shortcuts.h"
#include "kestrune/steam/steam.h"

#include <QString>

#include <algorithm>
#include <exception>
#include <iterator>
#include <set>

namespace kestrune::service {

namespace {

using games::Game;
using games::Source;

// The name as the library sorts it: lower case, Unicode-aware for names that need it.
std::string sort_form(const std::string& name) {
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? base::text::lower(name) : QString::fromStdString(name).toLower().toStdString();
}

std::string text_or_empty(const Json& object, const char* section, const char* key) {
    const auto part = object.find(section);
    if (part == object.end() || !part->is_object()) return {};
    const auto value = part->find(key);
    if (value == part->end() || value->is_null()) return {};
    return lutris::text_of(*value);
}

Game shortcut_game(const steam::shortcuts::Shortcut& shortcut, const std::map<std::string, std::string>& mapping) {
    Game game;
    const std::string id = std::to_string(shortcut.appid);
    game.key = "shortcut:" + id;
    game.name = shortcut.name;
    game.source = Source::shortcut;
    game.store = "Non-Steam";
    if (const auto tool = mapping.find(id); tool != mapping.end()) {
        game.tool = tool->second;
        game.runtime = launch::Runtime::proton;
        game.tool_vendor = launch::tool_vendor_of(launch::proton::classify_proton(tool->second).vendor);
    } else if (shortcut.windows) {
        game.runtime = launch::Runtime::proton;
        game.tool_vendor = launch::ToolVendor::none;
    } else {
        game.runtime = launch::Runtime::native;
        game.tool_vendor = launch::ToolVendor::native;
    }
    game.ref = Json::object();
    (*game.ref)["appid"] = shortcut.appid;
    (*game.ref)["exe"] = shortcut.exe;
    (*game.ref)["windows"] = shortcut.windows;
    (*game.ref)["path"] = shortcut.exe;
    (*game.ref)["last_played"] = shortcut.last_played;
    return game;
}

// Valve's forced tools, read again only when appinfo.vdf changed since the last scan.
void read_valve_tools(Core& core, const fs::path& root) {
    const fs::path file = steam::appinfo::appinfo_path(root);
    std::error_code size_error, time_error;
    const auto size = fs::file_size(file, size_error);
    const auto time = fs::last_write_time(file, time_error);
    if (size_error || time_error) {
        core.steam.valve_tools.reset();
        return;
    }
    auto& known = core.steam.valve_tools;
    if (known && known->size == size && known->time == time) return;
    known = SteamState::ValveTools{steam::appinfo::read_valve_mapping(root), size, time};
}

void scan_steam(Core& core, std::vector<Game>& found) {
    const auto& steam_root = core.homes.steam_root;
    if (!steam_root) return;
    read_valve_tools(core, *steam_root);
    // Every manifest read once, on both cores when there are many.
    const auto manifests = steam::scan_manifests(steam::find_library_folders(*steam_root));
    const auto& install_paths = manifests.install_paths;
    found.reserve(found.size() + manifests.games.size());
    for (const auto& app : manifests.games) {
        if (core.exclusions.count(app.app_id)) continue;
        Game game;
        game.key = app.app_id;
        game.name = app.name;
        game.source = Source::steam;
        const auto path = install_paths.find(app.app_id);
        // Steam marks runtimes and compatibility tools so, whether or not the exclusions know them.
        if (manifests.tools.count(app.app_id)) continue;
        game.ref = Json::object();
        (*game.ref)["app_id"] = app.app_id;
        (*game.ref)["path"] = path == install_paths.end() ? std::string() : path->second;
        found.push_back(std::move(game));
    }
    if (!core.homes.user_id) return;

    core.steam.compat_mapping = steam::get_compat_mapping(*steam_root);
    for (const auto& shortcut : steam::shortcuts::list_shortcuts(*steam_root, *core.homes.user_id)) {
        if (shortcut.hidden) continue;
        // A shortcut that only starts a Heroic or Lutris game is listed under that launcher.
        if (shortcut.owner == "heroic" && core.homes.heroic_root) continue;
        if (shortcut.owner == "lutris" && core.homes.lutris) continue;
        found.push_back(shortcut_game(shortcut, core.steam.compat_mapping));
    }
}

void scan_heroic(const Core& core, std::vector<Game>& found) {
    const auto& heroic_root = core.homes.heroic_root;
    if (!heroic_root) return;
    const Json defaults = heroic::default_settings(*heroic_root);  // read once, not once per game
    for (const auto& entry : heroic::list_games(*heroic_root)) {
        const auto runtime = heroic::runtime_of(entry.platform, heroic::effective_settings(*heroic_root, entry.app_name, defaults));
        Game game;
        game.key = "heroic:" + entry.runner + ":" + entry.app_name;
        game.name = entry.title;
        game.source = Source::heroic;
        const auto store = heroic::STORE_NAMES.find(entry.runner);
        game.store = store == heroic::STORE_NAMES.end() ? "Heroic" : store->second;
        game.runtime = runtime.runtime;
        game.tool = runtime.tool;
        game.tool_vendor = runtime.vendor;
        game.ref = Json::object();
        (*game.ref)["app_name"] = entry.app_name;
        (*game.ref)["runner"] = entry.runner;
        (*game.ref)["path"] = entry.install_path;
        for (const auto& [kind, address] : entry.art) {
            if (!address.empty()) game.art[kind] = address;
        }
        found.push_back(std::move(game));
    }
}

void scan_lutris(const Core& core, std::vector<Game>& found, std::optional<std::string>& locked) {
    if (!core.homes.lutris) return;
    const lutris::LutrisInstall& install = *core.homes.lutris;
    lutris::RuntimeScan runtimes(install, core.homes.steam_root);
    lutris::GameList list = lutris::read_game_list(install);
    locked = std::move(list.locked);
    for (const Json& row : list.games) {
        const Json config = lutris::game_config(install, row);
        const std::string runner = row.contains("runner") ? lutris::text_of(row["runner"]) : std::string();
        const auto runtime = runtimes.runtime_of(runner, config);
        Game game;
        game.key = "lutris:" + (row.contains("id") ? lutris::text_of(row["id"]) : std::string());
        game.name = row.contains("name") ? lutris::text_of(row["name"]) : std::string();
        if (game.name.empty() && row.contains("slug")) game.name = lutris::text_of(row["slug"]);
        if (game.name.empty()) game.name = "?";
        game.source = Source::lutris;
        game.store = lutris::store_label(row);
        game.runtime = runtime.runtime;
        game.tool = runtime.tool;
        game.tool_vendor = runtime.vendor;
        game.ref = row;
        std::string path = text_or_empty(config, "game", "exe");
        if (path.empty() && row.contains("directory")) path = lutris::text_of(row["directory"]);
        (*game.ref)["path"] = path;
        found.push_back(std::move(game));
    }
}

bool windows_program(const std::string& path) {
    const std::string name = base::text::lower(path);
    return std::any_of(steam::shortcuts::WINDOWS_EXTS.begin(), steam::shortcuts::WINDOWS_EXTS.end(),
                       [&](std::string_view ext) { return std::string_view(name).ends_with(ext); });
}

}  // namespace

void scan_games(Core& core) {
    const auto guarded = [](std::vector<Game>& found, const char* launcher, auto&& scan) {
        // A launcher that fails keeps only its own games out of the library.
        const size_t before = found.size();
        try {
            scan();
            return true;
        } catch (const std::exception& error) {
            found.resize(before);
            diag(std::string("[kestrune] ") + launcher + " scan failed: " + error.what());
            return false;
        }
    };
    // Heroic and Lutris are read on a second thread while Steam's manifests are, which leaves
    // no core idle; their lines are printed after Steam's, as when each ran in turn.
    std::vector<Game> found;
    std::vector<Game> others;
    std::set<Source> failed;
    bool heroic_ok = true, lutris_ok = true;
    std::optional<std::string> lutris_locked;
    auto heroic_and_lutris = start_ahead([&] {
        heroic_ok = guarded(others, "Heroic", [&] { scan_heroic(core, others); });
        lutris_ok = guarded(others, "Lutris", [&] { scan_lutris(core, others, lutris_locked); });
    });
    if (!guarded(found, "Steam", [&] { scan_steam(core, found); })) failed.insert({Source::steam, Source::shortcut});
    heroic_and_lutris.get().finish();
    if (!heroic_ok) failed.insert(Source::heroic);
    if (!lutris_ok) failed.insert(Source::lutris);
    found.insert(found.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
    // A launcher that lists nothing at all may only be unreadable for now (a database that
    // is locked, a file being rewritten): the marks on its games are kept until it lists some.
    for (const Source source : games::SOURCES) {
        if (std::none_of(found.begin(), found.end(), [&](const Game& game) { return game.source == source; })) failed.insert(source);
    }

    std::vector<std::pair<std::string, size_t>> order;
    order.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i) order.emplace_back(sort_form(found[i].name), i);
    std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return found[a.second].key < found[b.second].key;
    });

    auto built = std::make_shared<Library>();
    built->list.reserve(found.size());
    for (const auto& [name, i] : order) {
        // Keys are unique per launcher; should two entries ever share one, the first keeps it.
        if (built->index.count(found[i].key)) continue;
        built->index.emplace(found[i].key, built->list.size());
        built->list.push_back(std::move(found[i]));
    }
    built->homes = core.homes;
    built->art_dir = core.art_dir();
    forget_gone_games(core, *built, failed);
    if (lutris_locked) built->unlisted.emplace_back("lutris:", std::move(*lutris_locked));
    core.replace_library(std::move(built));
}

// ---- adding a non-Steam game --------------------------------------------------------------------------

namespace {

bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

std::optional<std::string> new_game_problem(std::string_view name, const fs::path& program) {
    if (base::text::trimmed(name).empty()) return "The game needs a name.";
    if (has_control(name)) return "The game's name cannot hold line breaks or other control characters.";
    if (has_control(program.native())) return "The program's path cannot hold line breaks or other control characters.";
    if (!program.is_absolute()) {
        return "The program must be given with its full path (such as /home/you/Games/game.exe), not " + program.string() + ".";
    }
    if (!base::files::exists(program)) return program.string() + " does not exist, so it cannot be added as a game.";
    if (!base::files::is_regular(program)) return program.string() + " is not a file, so it cannot be added as a game.";
    return std::nullopt;
}

AddedGame add_game(Core& core, std::string_view name, const fs::path& program) {
    if (has_control(name)) throw Error("The game's name cannot hold line breaks or other control characters.");
    if (has_control(program.native())) throw Error("The program's path cannot hold line breaks or other control characters.");
    if (!core.steam_ready()) throw Error("No Steam account was found, so the game cannot be added to Steam.");
    std::string title = base::text::trimmed(name);
    if (title.empty()) title = program.stem().string();
    const fs::path& root = *core.homes.steam_root;
    const std::string& user = *core.homes.user_id;
    // Adding the same program under the same name again, as after a Proton build that could
    // not be set, finds the shortcut written the first time instead of writing a second one.
    std::optional<std::uint32_t> id;
    for (const auto& shortcut : steam::shortcuts::list_shortcuts(root, user)) {
        if (!shortcut.hidden && shortcut.exe == program.string() && shortcut.name == title) id = shortcut.appid;
    }
    const bool existed = id.has_value();
    if (!id) {
        // Our record that we added it comes first, so the game can be removed again even
        // when something goes wrong after Steam's file was written.
        const std::string expected = "shortcut:" + std::to_string(steam::shortcuts::next_shortcut_id(root, user, title, program.string()));
        core.settings.set_added_shortcut(expected, true);
        core.settings.save();
        id = steam::shortcuts::add_shortcut(root, user, title, program.string());
        if (const std::string key = "shortcut:" + std::to_string(*id); key != expected) {
            // Another program added a shortcut in between and took that id.
            core.settings.set_added_shortcut(expected, false);
            core.settings.set_added_shortcut(key, true);
            core.settings.save();
        }
    }
    const std::string object = std::to_string(*id);
    AddedGame added{"shortcut:" + object, {}};
    // A Windows program needs Proton to start at all; a choice made since is left alone.
    if (windows_program(program.string()) && !(existed && core.steam.compat_mapping.count(object))) {
        try {
            if (const auto best = best_proton(core)) steam::set_proton_for_game(root, object, *best);
        } catch (const std::exception& error) {
            added.proton_error = error.what();
        }
    }
    scan_games(core);
    return added;
}

}  // namespace kestrune::service
