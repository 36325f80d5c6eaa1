// Proton choice, adding non-Steam games, play statistics, Proton logs, install folders and the
// diagnostics dump.

#include "kestrune/service/app.h"

#include "kestrune/base/error.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/base/paths.h"
#include "kestrune/steam/shortcuts.h"
#include "kestrune/steam/launch_options.h"
#include "kestrune/base/files.h"
#include "kestrune/base/text.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <exception>

namespace kestrune::app {

namespace {

using games::Game;
using games::Source;

// Works out, for a game key, which Proton runs the game, when it was last played and where its log
// and folder lie, and writes Proton choices and new shortcuts to Steam. The lookups take a library
// snapshot, find the game in it and branch on its source, because each launcher keeps these facts
// elsewhere. The Proton methods share compat_mapping_, keyed by the text steam_object gives. A
// change goes to Steam's files first; set_proton then reloads the mapping from them, and add_game
// rescans the games.
bool windows_program(const std::string& path) {
    const std::string name = text::lower(path);
    return std::any_of(shortcuts::WINDOWS_EXTS.begin(), shortcuts::WINDOWS_EXTS.end(),
                       [&](std::string_view ext) { return std::string_view(name).ends_with(ext); });
}

// A number from a database column that may hold text, an integer, a real or nothing.
std::optional<double> number_of(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (text.empty()) return std::nullopt;
        try {
            size_t used = 0;
            const double number = std::stod(text, &used);
            // std::stod stops at the first character it cannot use, so the whole text must have
            // been consumed: "12.5" gives 12.5, while "12 h" gives nothing. Text that does not
            // start with a number makes it throw, which ends in the same empty answer.
            if (used == text.size()) return number;
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

}  // namespace

// The key under which Steam's Proton mapping and play statistics know the game. A shortcut's
// library key carries the prefix "shortcut:", so its number is used instead: "shortcut:123"
// becomes "123".
std::string steam_object(const Game& game) {
    return game.source == Source::shortcut ? std::to_string(game.shortcut_id()) : game.key;
}

// ---- Proton ----------------------------------------------------------------------------------------

const std::vector<steam::CompatTool>& Kestrune::compat_tools() const {
    // The list is read on the first call and kept. Without a Steam folder an empty list is kept
    // too, so callers can loop over the result without a check of their own.
    if (!compat_tools_) {
        compat_tools_ = homes_.steam_root ? steam::list_compat_tools(*homes_.steam_root) : std::vector<steam::CompatTool>{};
    }
    return *compat_tools_;
}

// set_proton relies on this check before it dereferences steam_root, so the test for the Steam
// folder has to stay part of it.
bool Kestrune::can_change_proton(std::string_view key) const {
    const auto lib = library();
    const Game* game = lib->find(key);
    return game && games::in_steam(game->source) && homes_.steam_root.has_value();
}

ProtonChoice Kestrune::proton_for(std::string_view key) const {
    const auto lib = library();
    const Game* game = lib->find(key);
    if (!game) return {std::nullopt, "unknown"};
    if (!games::in_steam(game->source)) return {game->tool, game->tool_vendor};
    if (!homes_.steam_root) return {std::nullopt, "unknown"};
    // The game's own mapping comes first, ahead of the shortcut rule and the default below. Only
    // in this branch does a game in Steam get a tool name back; the later ones leave the tool
    // empty to show that nothing was chosen for it.
    if (const auto mapped = compat_mapping_.find(steam_object(*game)); mapped != compat_mapping_.end()) {
        return {mapped->second, proton::classify_proton(mapped->second).vendor};
    }
    if (game->source == Source::shortcut) {
        // Steam runs a shortcut without a tool directly.
        const bool windows = game->ref.value("windows", false);
        return {std::nullopt, windows ? "none" : "native"};
    }
    // Entry "0" is Steam's default for games without a mapping of their own. It decides only the
    // vendor here. A default whose name cannot be classified counts as "valve", the same answer as
    // having no default at all.
    if (const auto fallback = compat_mapping_.find("0"); fallback != compat_mapping_.end()) {
        const std::string vendor = proton::classify_proton(fallback->second).vendor;
        return {std::nullopt, vendor == "unknown" ? "valve" : vendor};
    }
    return {std::nullopt, "valve"};
}

std::optional<std::string> Kestrune::steam_default_tool() const {
    const auto found = compat_mapping_.find("0");
    if (found == compat_mapping_.end()) return std::nullopt;
    return found->second;
}

void Kestrune::set_proton(std::string_view key, const std::optional<std::string>& tool) {
    // The snapshot is held to the end of the method, so `game` stays valid even after
    // update_shortcut_entry has put a new library in place.
    const auto lib = library();
    const Game* game = lib->find(key);
    if (!game) no_such_game(key);
    if (!can_change_proton(key)) throw Error("Only games in Steam can have their Proton version changed here.");
    const std::string object = steam_object(*game);
    steam::set_proton_for_game(*homes_.steam_root, object, tool);
    // Reading the mapping back from Steam keeps memory equal to what the file now holds, and it
    // must happen before the shortcut's entry is updated, which looks the tool up in this map.
    compat_mapping_ = steam::get_compat_mapping(*homes_.steam_root);
    // Only shortcuts need this step: for a Steam game proton_for answers from the mapping and does
    // not look at the tool stored in the library entry.
    if (game->source == Source::shortcut) update_shortcut_entry(*lib, *game, object);
}

// The library entry of a non-Steam game shows its tool; the library itself is never changed in
// place, since the art lookup may be reading it.
void Kestrune::update_shortcut_entry(const Library& lib, const Game& game, const std::string& object) {
    auto updated = std::make_shared<Library>(lib);
    // `game` belongs to the old library, so the entry to change is found again in the copy through
    // its index. Writing through `game` would touch the snapshot other readers hold.
    Game& entry = updated->list[updated->index.at(game.key)];
    const bool windows = entry.ref.value("windows", false);
    const ProtonChoice now = [&] {
        if (const auto mapped = compat_mapping_.find(object); mapped != compat_mapping_.end()) {
            return ProtonChoice{mapped->second, proton::classify_proton(mapped->second).vendor};
        }
        return ProtonChoice{std::nullopt, windows ? "none" : "native"};
    }();
    entry.tool = now.tool;
    entry.tool_vendor = now.vendor;
    // The condition reads as (tool or windows). A Windows program with no tool set has the vendor
    // "none" but still the runtime "proton"; a Linux program becomes "proton" only once a tool is
    // mapped to it.
    entry.runtime = now.tool || windows ? "proton" : "native";
    replace_library(std::move(updated));
}

// Picks by preference, not by version: a "cachy" build, then a "ge" build, then Proton
// Experimental, then another Valve build. Within one step the first in the order of compat_tools()
// wins. With both a "ge" build and proton_experimental installed, the "ge" build is returned.
// Empty when none of these is found.
std::optional<std::string> Kestrune::best_proton() const {
    const auto& tools_found = compat_tools();
    for (const char* vendor : {"cachy", "ge"}) {
        for (const auto& tool : tools_found) {
            if (tool.vendor == vendor) return tool.internal;
        }
    }
    for (const auto& tool : tools_found) {
        if (tool.internal == "proton_experimental") return tool.internal;
    }
    for (const auto& tool : tools_found) {
        if (tool.vendor == "valve") return tool.internal;
    }
    return std::nullopt;
}

std::vector<std::string> Kestrune::proton_warnings(const launch::GameState& state, std::string_view vendor) const {
    std::vector<std::string> lines;
    // A vendor without an entry in PROTON_NAMES gives no warnings, whatever options are switched
    // on.
    if (!PROTON_NAMES.count(std::string(vendor))) return lines;
    for (const auto& id : state.options) {
        const launch::OptionDef* found = options().find(id);
        if (!found || found->obsolete) continue;
        const auto& vendors = found->compatible_proton;
        // An option warns only if its list holds neither "any" nor the game's vendor. With the
        // list "ge", "cachy" and the vendor "valve", the line names both, joined by "or"; with the
        // vendor "ge" there is no line.
        if (std::find(vendors.begin(), vendors.end(), "any") != vendors.end()) continue;
        if (std::find(vendors.begin(), vendors.end(), vendor) != vendors.end()) continue;
        std::string names;
        for (const auto& entry : vendors) {
            if (!names.empty()) names += " or ";
            const auto known = PROTON_NAMES.find(entry);
            names += known == PROTON_NAMES.end() ? entry : known->second;
        }
        const std::string text = options().label(id);
        // The line is rich text, so the label is escaped before it goes between the bold tags; a
        // label with an ampersand or an angle bracket would otherwise be read as markup.
        lines.push_back("<b>" + QString::fromStdString(text).toHtmlEscaped().toStdString() + "</b> needs " + names);
    }
    return lines;
}

// ---- adding a non-Steam game --------------------------------------------------------------------------

AddedGame Kestrune::add_game(std::string_view name, const fs::path& program) {
    // This check also guards the two dereferences below, of the Steam folder and of the user id.
    if (!steam_ready()) throw Error("No Steam account was found, so the game cannot be added to Steam.");
    std::string title = text::trimmed(name);
    // A name that is empty or only spaces falls back to the file name without its extension:
    // /games/Foo.exe becomes "Foo". This must come before the search below, which compares titles.
    if (title.empty()) title = program.stem().string();
    const fs::path& root = *homes_.steam_root;
    const std::string& user = *homes_.user_id;
    // Adding the same program under the same name again, as after a Proton build that could
    // not be set, finds the shortcut written the first time instead of writing a second one.
    std::optional<std::uint32_t> id;
    for (const auto& shortcut : shortcuts::list_shortcuts(root, user)) {
        // Both program and title must match, so the same program under another name gets a
        // shortcut of its own. Hidden shortcuts do not count as found. If several match, the last
        // one listed is taken.
        if (!shortcut.hidden && shortcut.exe == program.string() && shortcut.name == title) id = shortcut.appid;
    }
    const bool existed = id.has_value();
    if (!id) id = shortcuts::add_shortcut(root, user, title, program.string());
    const std::string object = std::to_string(*id);
    AddedGame added{"shortcut:" + object, {}};
    // A Windows program needs Proton to start at all; a choice made since is left alone.
    if (windows_program(program.string()) && !(existed && compat_mapping_.count(object))) {
        try {
            if (const auto best = best_proton()) steam::set_proton_for_game(root, object, *best);
        } catch (const std::exception& error) {
            // The shortcut is already written at this point, so a failure to set Proton is handed
            // back beside the key instead of being thrown. When best_proton finds nothing, no
            // error is recorded either.
            added.proton_error = error.what();
        }
    }
    // The scan comes last, so that it runs after both the shortcut and its Proton mapping have
    // been written.
    scan_games();
    return added;
}

// ---- play statistics -----------------------------------------------------------------------------------

namespace {

PlayStats steam_play_stats(const LauncherHomes& homes, const Game& game) {
    PlayStats out;
    if (!homes.steam_ready()) return out;
    const auto all = steam::get_play_stats(*homes.steam_root, *homes.user_id);
    const auto record = all.find(steam_object(game));
    // Steam's own record is preferred for the last time played; a shortcut without one there falls
    // back to the time in its shortcut entry, or 0. Minutes come only from Steam's record, so a
    // shortcut may have a time but no minutes.
    if (record != all.end() && record->second.last) {
        out.last = record->second.last;
    } else if (game.source == Source::shortcut) {
        out.last = game.ref.value("last_played", std::int64_t{0});
    }
    if (record != all.end()) out.minutes = record->second.minutes;
    return out;
}

PlayStats heroic_play_stats(const LauncherHomes& homes, const Game& game) {
    PlayStats out;
    if (!homes.heroic_root) return out;
    const auto all = heroic::play_stats(*homes.heroic_root);
    if (const auto record = all.find(game.ref_text("app_name")); record != all.end()) {
        out.last = record->second.last;
        out.minutes = record->second.minutes;
    }
    return out;
}

PlayStats lutris_play_stats(const Game& game) {
    PlayStats out;
    if (const auto last = number_of(game.ref.value("lastplayed", Json()))) out.last = static_cast<std::int64_t>(*last);
    if (const auto hours = number_of(game.ref.value("playtime", Json()))) {
        // Lutris counts in hours, and the part of a minute left over is dropped: 1.75 hours gives
        // 105 minutes, 0.99 hours gives 59.
        out.minutes = static_cast<std::int64_t>(std::trunc(*hours * 60.0));
    }
    return out;
}

}  // namespace

// Statistics are only for show, so an exception on the way to them gives empty statistics, the
// same as for a game that is not in the library.
PlayStats Kestrune::play_stats(std::string_view key) const {
    try {
        const auto lib = library();
        const Game* game = lib->find(key);
        if (!game) return {};
        switch (game->source) {
            case Source::steam:
            case Source::shortcut:
                return steam_play_stats(homes_, *game);
            case Source::heroic:
                return heroic_play_stats(homes_, *game);
            case Source::lutris:
                return lutris_play_stats(*game);
        }
    } catch (const std::exception&) {
    }
    return {};
}

// ---- logs and folders -------------------------------------------------------------------------------------

fs::path Kestrune::proton_log_dir() const { return paths::proton_log_dir(); }

std::optional<fs::path> Kestrune::proton_log(std::string_view key) const {
    const auto lib = library();
    const Game* game = lib->find(key);
    if (!game) return std::nullopt;
    std::vector<std::string> names;
    if (game->source == Source::steam) {
        names.push_back("steam-" + game->key + ".log");
    } else if (game->source == Source::shortcut) {
        const std::uint32_t id = game->shortcut_id();
        // A shortcut's log may carry either of two numbers, the one game_id derives from the
        // shortcut id or the id itself. Both are tried in the first folder before the second
        // folder is looked at.
        names.push_back("steam-" + std::to_string(shortcuts::game_id(id)) + ".log");
        names.push_back("steam-" + std::to_string(id) + ".log");
    } else {
        return std::nullopt;
    }
    // The log folder is where the Proton Logging option sends logs; the home folder is Proton's
    // own default when logging was switched on by hand.
    for (const fs::path& folder : {proton_log_dir(), paths::home_dir()}) {
        for (const auto& name : names) {
            if (files::is_regular(folder / name)) return folder / name;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> Kestrune::newest_proton_log() const {
    std::optional<fs::path> newest;
    fs::file_time_type newest_time;
    std::error_code ec;
    // If the folder cannot be opened, the loop does not start and the result is empty. An error
    // while moving on ends the loop, and the newest log found until then is returned.
    for (fs::directory_iterator it(proton_log_dir(), ec), end; !ec && it != end; it.increment(ec)) {
        // Each entry has its own error code, so a log that vanishes or cannot be read during the
        // loop is skipped without ending the search.
        std::error_code entry_ec;
        if (it->path().extension() != ".log" || !it->is_regular_file(entry_ec)) continue;
        const auto when = it->last_write_time(entry_ec);
        if (entry_ec) continue;
        // newest_time has no meaningful value until a first log is taken, so `newest` is tested
        // before it. Of two logs with the same time, the first one met stays.
        if (!newest || when > newest_time) {
            newest = it->path();
            newest_time = when;
        }
    }
    return newest;
}

std::optional<fs::path> Kestrune::game_folder(std::string_view key) const {
    const auto lib = library();
    const Game* game = lib->find(key);
    if (!game) return std::nullopt;
    std::string text = game->ref_text("path");
    // A path stored in quotes would not be found on disk, so one surrounding pair is removed. The
    // length check keeps a text that is a single quote mark from being treated as a pair.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    if (text.empty()) return std::nullopt;
    fs::path path(text);
    const std::string ext = text::lower(path.extension().string());
    // The extensions matter when the program is gone: /games/foo/foo.exe no longer exists as a
    // file, yet /games/foo is still returned if that folder is there. A path that is already a
    // folder is kept as it is.
    if (files::is_regular(path) || ext == ".exe" || ext == ".sh" || ext == ".x86_64" || ext == ".appimage") path = path.parent_path();
    if (path.empty() || !files::is_dir(path)) return std::nullopt;
    return path;
}

// ---- diagnostics -------------------------------------------------------------------------------------------

std::string Kestrune::dump_debug() const {
    const auto& gpu = machine_->gpu;
    Json out = Json::object();
    out["gpu"] = {{"vendor", gpu.vendor}, {"name", gpu.name}, {"driver", gpu.driver}, {"source", gpu.source}, {"_vram", gpu.vram_bytes}};
    out["tools"] = Json::object();
    for (const auto& [id, installed] : machine_->tools) out["tools"][id] = installed;
    // A launcher that was not found is written as null, so its key is still present in the dump.
    out["steam"] = homes_.steam_root ? Json(homes_.steam_root->string()) : Json();
    out["heroic"] = homes_.heroic_root ? Json(homes_.heroic_root->string()) : Json();
    out["lutris"] = homes_.lutris ? Json(homes_.lutris->data_dir.string()) : Json();
    const auto lib = library();
    out["games"] = lib->list.size();
    std::map<games::Source, int> counts;
    for (const auto& game : lib->list) ++counts[game.source];
    Json by_launcher = Json::object();
    for (const games::Source source : games::SOURCES) {
        // Walking SOURCES instead of the map limits the output to the listed sources, and a
        // launcher without games is left out instead of shown as 0.
        if (const auto found = counts.find(source); found != counts.end()) by_launcher[std::string(games::source_text(source))] = found->second;
    }
    out["by_launcher"] = std::move(by_launcher);
    return out.dump(2);
}

}  // namespace kestrune::app
