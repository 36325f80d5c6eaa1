// The Proton builds of every launcher: listing them with the games that use each, moving games
// between builds, removing a user-installed build.

#include "kestrune/service/proton_builds.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/text.h"
#include "kestrune/service/core.h"
#include "kestrune/service/proton_choice.h"
#include "kestrune/steam/compat.h"
#include "kestrune/steam/compat_batch.h"
#include "kestrune/steam/keyvalues.h"
#include "kestrune/steam/steam.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::service {

namespace {

using games::Game;
using games::Source;
using launch::proton::classify_proton;
using launch::proton::Vendor;

struct Folder {
    fs::path path;
    std::string source;
};

// The internal names a build folder's compatibilitytool.vdf declares; empty when it has none.
std::vector<std::string> manifest_names(const fs::path& folder) {
    std::vector<std::string> names;
    const fs::path manifest = folder / "compatibilitytool.vdf";
    if (!base::files::is_regular(manifest)) return names;
    try {
        const auto tree = steam::keyvalues::load_text(manifest);
        const auto* tools = steam::ci_get_path(tree, {"compatibilitytools", "compat_tools"});
        if (!tools || !tools->is_block()) return names;
        for (const auto& tool : *tools->as_block()) names.push_back(tool.key);
    } catch (const std::exception&) {
    }
    return names;
}

// Internal name → folder, for the builds in Steam's user and system tool folders and Valve's
// in the libraries. The first place found wins, as the user's own folder does in Steam.
std::map<std::string, Folder> steam_tool_folders(const fs::path& root) {
    std::map<std::string, Folder> out;
    const auto add_folder = [&](const fs::path& place, const std::string& source) {
        for (const auto& entry : base::files::sorted_entries(place)) {
            if (!entry.folder) continue;
            for (const auto& name : manifest_names(place / entry.name)) out.emplace(name, Folder{place / entry.name, source});
        }
    };
    add_folder(root / "compatibilitytools.d", "user");
    for (const auto& place : SYSTEM_STEAM_TOOL_FOLDERS) add_folder(place, "system");
    for (const auto& library : steam::find_library_folders(root)) {
        const fs::path common = fs::path(library) / "common";
        for (const auto& entry : base::files::sorted_entries(common)) {
            if (!entry.folder) continue;
            if (const auto internal = steam::valve_proton_internal_name(entry.name)) out.emplace(*internal, Folder{common / entry.name, "valve"});
        }
    }
    return out;
}

// Heroic stores a build as "Proton - GE-Proton9-20" and Lutris by its folder name.
bool names_build(std::string_view tool, std::string_view build) {
    if (tool == build) return true;
    if (build.empty() || !tool.ends_with(build)) return false;
    const char before = tool[tool.size() - build.size() - 1];
    return !std::isalnum(static_cast<unsigned char>(before));
}

bool in_launcher(const Game& game, Launcher launcher) { return launcher_of(game.source) == launcher; }

std::string game_names(const Library& library, const std::vector<std::string>& keys) {
    std::string out;
    const std::size_t shown = std::min<std::size_t>(keys.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) {
        const Game* game = library.find(keys[i]);
        if (!out.empty()) out += i + 1 == shown && keys.size() == shown ? " and " : ", ";
        out += game ? game->name : keys[i];
    }
    if (keys.size() > shown) out += " and " + std::to_string(keys.size() - shown) + " more";
    return out;
}

std::vector<InstalledBuild> folder_builds(const fs::path& place, Launcher launcher) {
    std::vector<InstalledBuild> out;
    for (const auto& entry : base::files::sorted_entries(place)) {
        if (!entry.folder || entry.name.front() == '.') continue;
        InstalledBuild build;
        build.name = entry.name;
        build.display = entry.name;
        build.vendor = classify_proton(entry.name).vendor;
        build.launcher = launcher;
        build.path = place / entry.name;
        build.source = "user";
        out.push_back(std::move(build));
    }
    return out;
}

// Heroic and Lutris also run the builds Steam has: those in its user folder and Valve's in its
// libraries. They are listed for them by folder name, the name those launchers store.
void add_steam_places(const std::optional<fs::path>& steam_root, Launcher launcher, std::vector<InstalledBuild>& out) {
    if (!steam_root) return;
    for (auto& build : folder_builds(*steam_root / "compatibilitytools.d", launcher)) {
        if (!base::files::is_regular(*build.path / "proton")) continue;
        build.own_folder = false;
        out.push_back(std::move(build));
    }
    for (const auto& library : steam::find_library_folders(*steam_root)) {
        const fs::path common = fs::path(library) / "common";
        for (const auto& entry : base::files::sorted_entries(common)) {
            if (!entry.folder || !steam::valve_proton_internal_name(entry.name)) continue;
            if (!base::files::is_regular(common / entry.name / "proton")) continue;
            out.push_back({entry.name, entry.name, Vendor::valve, launcher, common / entry.name, "valve", {}, false});
        }
    }
}

// The library entries of moved non-Steam games show their new tool; the library is replaced,
// never changed in place, since the art lookup may be reading it.
void refresh_shortcut_entries(Core& core, const std::vector<std::string>& keys) {
    auto updated = std::make_shared<Library>(*core.library());
    bool changed = false;
    for (const auto& key : keys) {
        const auto at = updated->index.find(key);
        if (at == updated->index.end()) continue;
        Game& entry = updated->list[at->second];
        if (entry.source != Source::shortcut) continue;
        const ProtonChoice now = proton_for(core, entry);
        entry.tool = now.tool;
        entry.tool_vendor = now.vendor;
        entry.runtime = now.tool || entry.ref->value("windows", false) ? launch::Runtime::proton : launch::Runtime::native;
        changed = true;
    }
    if (changed) core.replace_library(std::move(updated));
}

// Takes the folder away in one step (a rename to a hidden name beside it), then deletes it, so
// the launcher never sees half a build.
void delete_build_folder(const fs::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) throw Error("Could not remove " + folder.string() + ": " + std::strerror(errno) + ".");
    if (S_ISLNK(st.st_mode)) {
        if (::unlink(folder.c_str()) != 0) throw Error("Could not remove " + folder.string() + ": " + std::strerror(errno) + ".");
        return;
    }
    std::string aside = (folder.parent_path() / ("." + folder.filename().string() + ".removing-XXXXXX")).string();
    if (!::mkdtemp(aside.data())) throw Error("Could not remove " + folder.string() + ": " + std::strerror(errno) + ".");
    const fs::path gone = fs::path(aside) / "build";
    if (::rename(folder.c_str(), gone.c_str()) != 0) {
        const int error = errno;
        ::rmdir(aside.c_str());
        throw Error("Could not remove " + folder.string() + ": " + std::strerror(error) + ".");
    }
    std::error_code failed;
    fs::remove_all(aside, failed);  // never follows links
    if (failed) diag("[proton] Could not delete all of " + aside + ": " + failed.message());
}

}  // namespace

std::vector<InstalledBuild> ProtonBuilds::installed(Launcher launcher) const {
    const Core& core = *core_;
    std::vector<InstalledBuild> out;
    switch (launcher) {
        case Launcher::steam: {
            if (!core.homes.steam_root) break;
            const auto folders = steam_tool_folders(*core.homes.steam_root);
            std::vector<std::string> listed;
            for (const auto& tool : compat_tools(core)) {
                InstalledBuild build{tool.internal, tool.display, tool.vendor, Launcher::steam, std::nullopt, "", {}};
                if (const auto found = folders.find(tool.internal); found != folders.end()) {
                    build.path = found->second.path;
                    build.source = found->second.source;
                } else {
                    build.source = tool.vendor == Vendor::valve ? "valve" : "system";
                }
                listed.push_back(tool.internal);
                out.push_back(std::move(build));
            }
            // Builds in the system folders that the tool list does not read.
            for (const auto& [name, folder] : folders) {
                if (folder.source != "system" || std::find(listed.begin(), listed.end(), name) != listed.end()) continue;
                out.push_back({name, name, classify_proton(name).vendor, Launcher::steam, folder.path, "system", {}});
            }
            break;
        }
        case Launcher::heroic:
            if (!core.homes.heroic_root) break;
            if (const auto place = install_folder(launcher)) out = folder_builds(*place, launcher);
            add_steam_places(core.homes.steam_root, launcher, out);
            break;
        case Launcher::lutris:
            if (const auto place = install_folder(launcher)) out = folder_builds(*place, launcher);
            // Lutris keeps the Proton builds it downloads itself among its Wine runners.
            if (core.homes.lutris) {
                const fs::path wine = core.homes.lutris->data_dir / "runners" / "wine";
                for (auto& build : folder_builds(wine, launcher)) {
                    if (base::files::is_regular(*build.path / "proton")) out.push_back(std::move(build));
                }
                add_steam_places(core.homes.steam_root, launcher, out);
            }
            break;
    }
    for (auto& build : out) build.games = games_using(build.name, launcher);
    return out;
}

std::vector<InstalledBuild> ProtonBuilds::installed() const {
    std::vector<InstalledBuild> out;
    for (const Launcher launcher : LAUNCHERS) {
        auto some = installed(launcher);
        out.insert(out.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    return out;
}

std::optional<InstalledBuild> ProtonBuilds::find(std::string_view name, Launcher launcher) const {
    for (auto& build : installed(launcher)) {
        if (build.name == name) return std::move(build);
    }
    // A build is also known by its folder's name, as it was installed.
    for (auto& build : installed(launcher)) {
        if (build.path && build.path->filename() == name) return std::move(build);
    }
    return std::nullopt;
}

std::optional<fs::path> ProtonBuilds::install_folder(Launcher launcher) const {
    const LauncherHomes& homes = core_->homes;
    switch (launcher) {
        // The Flatpak's Steam root lies inside its data folder, so its user folder does too.
        case Launcher::steam: return homes.steam_root ? std::optional(*homes.steam_root / "compatibilitytools.d") : std::nullopt;
        case Launcher::heroic: return homes.heroic_root ? std::optional(*homes.heroic_root / "tools" / "proton") : std::nullopt;
        case Launcher::lutris:
            if (!homes.lutris || !base::files::is_dir(homes.lutris->data_dir / "runners")) return std::nullopt;
            return homes.lutris->data_dir / "runners" / "proton";
    }
    return std::nullopt;
}

std::vector<Launcher> ProtonBuilds::install_launchers() const {
    std::vector<Launcher> out;
    for (const Launcher launcher : LAUNCHERS) {
        if (install_folder(launcher)) out.push_back(launcher);
    }
    return out;
}

bool ProtonBuilds::is_installed(std::string_view build, Launcher launcher) const {
    const auto place = install_folder(launcher);
    return place && base::files::is_plain_file_name(build) && base::files::is_dir(*place / std::string(build));
}

bool ProtonBuilds::is_installed_anywhere(std::string_view build) const {
    return std::any_of(LAUNCHERS.begin(), LAUNCHERS.end(), [&](Launcher launcher) { return is_installed(build, launcher); });
}

fs::path ProtonBuilds::release_cache() const { return core_->data_dir / "proton_releases.json"; }

online::proton_releases::ReleaseList ProtonBuilds::releases(const std::string& api, bool network) const {
    return online::proton_releases::load_releases(release_cache(), api, network);
}

void ProtonBuilds::tools_changed() { core_->steam.compat_tools.reset(); }

std::vector<std::string> ProtonBuilds::games_using(std::string_view name, Launcher launcher) const {
    const Core& core = *core_;
    std::vector<std::string> keys;
    const auto library = core.library();
    for (const auto& game : library->list) {
        if (!in_launcher(game, launcher)) continue;
        if (launcher == Launcher::steam) {
            // Only a game's own choice: one that follows Steam's default does not name a build.
            const auto mapped = core.steam.compat_mapping.find(steam_object(game));
            if (mapped != core.steam.compat_mapping.end() && mapped->second == name) keys.push_back(game.key);
        } else if (game.tool && names_build(*game.tool, name)) {
            keys.push_back(game.key);
        }
    }
    return keys;
}

std::vector<std::string> ProtonBuilds::games_on_older(std::string_view newest) const {
    const Vendor vendor = classify_proton(newest).vendor;
    std::vector<std::string> keys;
    if (vendor != Vendor::ge && vendor != Vendor::cachy) return keys;
    const auto library = core_->library();
    for (const auto& game : library->list) {
        if (!games::in_steam(game.source)) continue;
        const auto mapped = core_->steam.compat_mapping.find(steam_object(game));
        if (mapped == core_->steam.compat_mapping.end() || mapped->second == newest) continue;
        if (classify_proton(mapped->second).vendor == vendor) keys.push_back(game.key);
    }
    return keys;
}

MoveResult ProtonBuilds::plan_move(std::string_view from, std::string_view to) const {
    MoveResult result;
    result.games = games_using(from, Launcher::steam);
    for (const Launcher other : {Launcher::heroic, Launcher::lutris}) {
        auto keys = games_using(from, other);
        result.not_moved.insert(result.not_moved.end(), keys.begin(), keys.end());
    }
    (void)to;
    return result;
}

MoveResult ProtonBuilds::move(std::string_view from, std::string_view to) {
    MoveResult planned = plan_move(from, to);
    MoveResult moved = move_games(planned.games, to);
    moved.not_moved.insert(moved.not_moved.end(), planned.not_moved.begin(), planned.not_moved.end());
    return moved;
}

MoveResult ProtonBuilds::move_games(const std::vector<std::string>& keys, std::string_view to) {
    Core& core = *core_;
    if (!core.homes.steam_root) throw Error("Steam was not found, so no game can be moved to another Proton build.");
    const auto tools = compat_tools(core);
    if (std::none_of(tools.begin(), tools.end(), [&](const steam::CompatTool& tool) { return tool.internal == to; })) {
        throw Error(std::string(to) + " is not installed for Steam.");
    }
    MoveResult result;
    steam::ToolChanges changes;
    const auto library = core.library();
    for (const auto& key : keys) {
        const Game* game = library->find(key);
        if (!game) no_such_game(key);
        if (!games::in_steam(game->source)) {
            result.not_moved.push_back(key);
            continue;
        }
        changes[steam_object(*game)] = std::string(to);
        result.games.push_back(key);
    }
    steam::set_proton_for_games(*core.homes.steam_root, changes);
    core.steam.compat_mapping = steam::get_compat_mapping(*core.homes.steam_root);
    refresh_shortcut_entries(core, result.games);
    return result;
}

void ProtonBuilds::remove(std::string_view name, Launcher launcher, bool force) {
    Core& core = *core_;
    const auto build = find(name, launcher);
    const std::string where(launcher_name(launcher));
    if (!build) throw Error("No build named " + std::string(name) + " is installed for " + where + ".");
    if (build->source == "valve") throw Error(build->display + " is Valve's own Proton; remove it from Steam's library instead.");
    if (!build->own_folder) throw Error(build->display + " lives in Steam's folder; remove it for Steam instead.");
    const auto place = install_folder(launcher);
    const bool lutris_runner = launcher == Launcher::lutris && core.homes.lutris &&
                               build->path->parent_path() == core.homes.lutris->data_dir / "runners" / "wine";
    if (!build->removable() || !place || (build->path->parent_path() != *place && !lutris_runner)) {
        throw Error(build->display + " was not installed by you for " + where + ", so Kestrune leaves it alone.");
    }
    std::vector<std::string> users = build->games;
    const bool steam_default = launcher == Launcher::steam && steam_default_tool(core) == build->name;
    if ((!users.empty() || steam_default) && !force) {
        std::string who = users.empty() ? std::string() : game_names(*core.library(), users);
        if (steam_default) who = who.empty() ? "Steam's default for all games" : who + " and Steam's default for all games";
        throw Error(build->display + " is still used by " + who + ". Move " + (users.size() + steam_default == 1 ? "it" : "them") +
                    " to another build first, or send them back to " + where + "'s default.");
    }
    if (!users.empty() || steam_default) {
        if (launcher != Launcher::steam) {
            throw Error(build->display + " is still used by " + game_names(*core.library(), users) + ", whose build Kestrune cannot change here.");
        }
        steam::ToolChanges changes;
        const auto library = core.library();
        for (const auto& key : users) {
            if (const Game* game = library->find(key)) changes[steam_object(*game)] = std::nullopt;
        }
        if (steam_default) changes["0"] = std::nullopt;
        steam::set_proton_for_games(*core.homes.steam_root, changes);
        core.steam.compat_mapping = steam::get_compat_mapping(*core.homes.steam_root);
        refresh_shortcut_entries(core, users);
    }
    delete_build_folder(*build->path);
    diag("[proton] Removed " + build->path->string());
    tools_changed();
}

const LauncherHomes& ProtonBuilds::launcher_homes() const { return core_->homes; }

std::string ProtonBuilds::game_name(std::string_view key) const {
    const Game* game = core_->library()->find(key);
    return game ? game->name : std::string(key);
}

std::uint64_t folder_size(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code failed;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, failed), end; !failed && it != end;
         it.increment(failed)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

}  // namespace kestrune::service
