// The Proton builds of every launcher: listing them with the games that use each, moving games
// between builds (Steam's in one config.vdf write, Heroic's and Lutris's through each game's own
// file), removing a user-installed build.

#include "kestrune/service/proton_builds.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/text.h"
#include "kestrune/heroic/files.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/service/core.h"
#include "kestrune/service/proton_choice.h"
#include "kestrune/service/wine_choice.h"
#include "kestrune/steam/compat.h"
#include "kestrune/steam/compat_batch.h"
#include "kestrune/steam/keyvalues.h"
#include "kestrune/steam/steam.h"

#include <algorithm>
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

// A build folder and where it was found: "user", "system" or "valve". installed() copies the
// source into the build, and remove() refuses one marked "valve".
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
        // A manifest that cannot be read or parsed ends in the empty handler below, so one broken
        // folder adds no names but does not stop the listing of the others.
        const auto tree = steam::keyvalues::load_text(manifest);
        const auto* tools = steam::ci_get_path(tree, {"compatibilitytools", "compat_tools"});
        if (!tools || !tools->is_block()) return names;
        // One folder can declare several tools; each key becomes a name of its own that leads to
        // the same folder.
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
            // emplace leaves a name that is already there alone, which is why the order of the
            // calls below decides: user folder, then the system folders, then Valve's builds.
            for (const auto& name : manifest_names(place / entry.name)) out.emplace(name, Folder{place / entry.name, source});
        }
    };
    add_folder(root / "compatibilitytools.d", "user");
    for (const auto& place : SYSTEM_STEAM_TOOL_FOLDERS) add_folder(place, "system");
    for (const auto& library : steam::find_library_folders(root)) {
        const fs::path common = fs::path(library) / "common";
        for (const auto& entry : base::files::sorted_entries(common)) {
            if (!entry.folder) continue;
            // Valve's builds are recognised by their folder name, not by a manifest; a folder
            // under "common" that is a game gives no internal name and is passed over.
            if (const auto internal = steam::valve_proton_internal_name(entry.name)) out.emplace(*internal, Folder{common / entry.name, "valve"});
        }
    }
    return out;
}

bool in_launcher(const Game& game, Launcher launcher) { return launcher_of(game.source) == launcher; }

// Joins up to five names for a message: two keys give "A and B", three give "A, B and C", and
// seven give "A, B, C, D, E and 2 more". A key that the library does not know is shown as it is.
std::string game_names(const Library& library, const std::vector<std::string>& keys) {
    std::string out;
    const std::size_t shown = std::min<std::size_t>(keys.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) {
        const Game* game = library.find(keys[i]);
        // The " and " goes before the last name only when no key was left out; otherwise it is
        // kept for the count of the rest.
        if (!out.empty()) out += i + 1 == shown && keys.size() == shown ? " and " : ", ";
        out += game ? game->name : keys[i];
    }
    if (keys.size() > shown) out += " and " + std::to_string(keys.size() - shown) + " more";
    return out;
}

// Takes each visible folder in `place` as a build without looking inside it. Callers that want
// only Proton builds test for the "proton" file themselves, and the games are filled in later by
// installed().
std::vector<InstalledBuild> folder_builds(const fs::path& place, Launcher launcher) {
    std::vector<InstalledBuild> out;
    for (const auto& entry : base::files::sorted_entries(place)) {
        // Skipping hidden names also keeps out the ".name.removing-..." folders that
        // delete_build_folder leaves when it cannot delete everything.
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
        // Steam's tool folder can hold compatibility tools other than Proton; only those with a
        // "proton" program are offered to Heroic and Lutris.
        if (!base::files::is_regular(*build.path / "proton")) continue;
        // Marks the build as borrowed from Steam, so that remove() refuses it for this launcher
        // and points to Steam instead.
        build.own_folder = false;
        out.push_back(std::move(build));
    }
    for (const auto& library : steam::find_library_folders(*steam_root)) {
        const fs::path common = fs::path(library) / "common";
        for (const auto& entry : base::files::sorted_entries(common)) {
            if (!entry.folder || !steam::valve_proton_internal_name(entry.name)) continue;
            if (!base::files::is_regular(common / entry.name / "proton")) continue;
            // The empty braces are the list of games, which installed() fills in, and the last
            // value is own_folder.
            out.push_back({entry.name, entry.name, Vendor::valve, launcher, common / entry.name, "valve", {}, false});
        }
    }
}

// Two names of one build folder; a home reached through a link still names the same folder.
bool same_build_folder(const fs::path& a, const fs::path& b) {
    // The comparison by text needs no file access and still matches when the folder is gone. Only
    // names that differ are looked up on disk, and a failed lookup counts as different folders.
    if (a.lexically_normal() == b.lexically_normal()) return true;
    std::error_code failed;
    return fs::equivalent(a, b, failed);
}

// The folder of the build a Heroic "wineVersion" names: a Proton build's program lies at its
// top, a Wine build's in its bin folder.
std::optional<fs::path> heroic_version_folder(const Json& version) {
    if (!version.is_object()) return std::nullopt;
    const std::string bin = heroic::text_of(version.value("bin", Json()));
    if (bin.empty()) return std::nullopt;
    const fs::path program(bin);
    // For type "proton", "/b/GE-Proton9-1/proton" gives "/b/GE-Proton9-1". For any other type,
    // "/b/Wine-9/bin/wine" goes up two levels to "/b/Wine-9".
    return heroic::text_of(version.value("type", Json())) == "proton" ? program.parent_path() : program.parent_path().parent_path();
}

// The folder Lutris runs for a "wine: version": the first of its Proton places holding a
// build of that name, else its own Wine build; a version that is not a plain name names none.
std::optional<fs::path> lutris_version_folder(const lutris::LutrisInstall& inst, const std::optional<fs::path>& steam_root,
                                              const std::string& version) {
    // The version comes from a configuration file and is appended to folder paths below, where a
    // separator in it would lead out of the build folders.
    if (!base::files::is_plain_file_name(version)) return std::nullopt;
    for (const auto& dir : lutris::proton_dirs(inst, steam_root)) {
        if (base::files::is_regular(dir / version / "proton")) return dir / version;
    }
    const fs::path wine = inst.data_dir / "runners" / "wine" / version;
    if (base::files::is_regular(wine / "bin" / "wine")) return wine;
    return std::nullopt;
}

// The build folder a Heroic or Lutris game chose for itself; absent when it follows its
// launcher's default, names no folder, or runs without Wine.
std::optional<fs::path> own_build_folder(const Core& core, const Game& game) {
    // The code below dereferences the launcher's home without a test of its own, so this check has
    // to stay in front.
    if (!can_change_wine(core, game)) return std::nullopt;
    if (game.source == Source::heroic) {
        const std::string app = game.ref_text("app_name");
        const auto file = heroic::config_path(*core.homes.heroic_root, app);
        const auto own = file ? heroic::own_settings_in(*file, app) : std::nullopt;
        // Only settings stored for this game count. A missing "wineVersion" means that the game
        // follows Heroic's default, which default_build_folder looks at separately.
        if (!own || !own->is_object() || !own->contains("wineVersion")) return std::nullopt;
        return heroic_version_folder((*own)["wineVersion"]);
    }
    // Only Lutris games get this far: the one caller passes games of Heroic or Lutris, and
    // Heroic's have returned above.
    const Json cfg = lutris::game_config(*core.homes.lutris, *game.ref);
    if (!cfg.is_object() || !cfg.contains("wine") || !cfg["wine"].is_object()) return std::nullopt;
    const std::string version = lutris::text_of(cfg["wine"].value("version", Json()));
    if (version.empty()) return std::nullopt;
    return lutris_version_folder(*core.homes.lutris, core.homes.steam_root, version);
}

// A game's key with the folder it runs, not the build's name, because the launchers may store
// different names for the same folder.
struct OwnBuild {
    std::string key;
    fs::path folder;
};

// The Heroic or Lutris games that chose a build folder themselves, read once per listing.
std::vector<OwnBuild> own_build_folders(const Core& core, Launcher launcher) {
    std::vector<OwnBuild> out;
    // Steam games name a tool in Steam's mapping instead of a folder; steam_games_on answers for
    // them.
    if (launcher == Launcher::steam) return out;
    // Holding the shared pointer keeps this library alive for the whole loop, even if another one
    // takes its place in core.
    const auto library = core.library();
    for (const auto& game : library->list) {
        if (!in_launcher(game, launcher)) continue;
        if (auto folder = own_build_folder(core, game)) out.push_back({game.key, std::move(*folder)});
    }
    return out;
}

// Matches by folder, so a game is found whichever name its launcher uses for the build.
std::vector<std::string> keys_on_folder(const std::vector<OwnBuild>& own, const fs::path& folder) {
    std::vector<std::string> keys;
    for (const auto& entry : own) {
        if (same_build_folder(entry.folder, folder)) keys.push_back(entry.key);
    }
    return keys;
}

// Only a Steam game's own choice: one that follows Steam's default does not name a build.
std::vector<std::string> steam_games_on(const Core& core, std::string_view name) {
    std::vector<std::string> keys;
    const auto library = core.library();
    for (const auto& game : library->list) {
        if (!in_launcher(game, Launcher::steam)) continue;
        const auto mapped = core.steam.compat_mapping.find(steam_object(game));
        // The name is compared with the stored internal name exactly; a folder name that differs
        // from it finds no games here.
        if (mapped != core.steam.compat_mapping.end() && mapped->second == name) keys.push_back(game.key);
    }
    return keys;
}

// Appends the keys not yet in the list and keeps their order. The same build can be listed for
// several launchers or in several places, and a game must still be counted and moved once.
void add_missing(std::vector<std::string>& into, const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
        if (std::find(into.begin(), into.end(), key) == into.end()) into.push_back(key);
    }
}

// The library entries of moved non-Steam games show their new tool; the library is replaced,
// never changed in place, since the art lookup may be reading it.
void refresh_shortcut_entries(Core& core, const std::vector<std::string>& keys) {
    // Works on a full copy, which is put in place only when at least one entry changed. Both
    // callers store the newly read compat mapping in core before they call this.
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
        // A chosen tool means Proton whatever the program is. Without one, a shortcut marked as a
        // Windows program still counts as Proton and the rest as native.
        entry.runtime = now.tool || entry.ref->value("windows", false) ? launch::Runtime::proton : launch::Runtime::native;
        changed = true;
    }
    if (changed) core.replace_library(std::move(updated));
}

// Takes the folder away in one step (a rename to a hidden name beside it), then deletes it, so
// the launcher never sees half a build.
void delete_build_folder(const fs::path& folder) {
    // lstat looks at the entry itself. With stat, a link to a build elsewhere would pass for a
    // real folder and take the deleting path below.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) throw Error("Could not remove " + folder.string() + ": " + std::strerror(errno) + ".");
    if (S_ISLNK(st.st_mode)) {
        // For a link only the link goes; the folder it points to is left as it is.
        if (::unlink(folder.c_str()) != 0) throw Error("Could not remove " + folder.string() + ": " + std::strerror(errno) + ".");
        return;
    }
    // For "/t/GE-Proton9-1" the template is "/t/.GE-Proton9-1.removing-XXXXXX", and mkdtemp
    // replaces the X's in this string. Staying in the same parent folder normally keeps the rename
    // within one file system, where it is a single step.
    std::string aside = (folder.parent_path() / ("." + folder.filename().string() + ".removing-XXXXXX")).string();
    if (!::mkdtemp(aside.data())) throw Error("Could not remove " + folder.string() + ": " + std::strerror(errno) + ".");
    const fs::path gone = fs::path(aside) / "build";
    if (::rename(folder.c_str(), gone.c_str()) != 0) {
        // Kept before rmdir runs, since that call can change errno and the message would then give
        // the wrong reason.
        const int error = errno;
        ::rmdir(aside.c_str());
        throw Error("Could not remove " + folder.string() + ": " + std::strerror(error) + ".");
    }
    std::error_code failed;
    fs::remove_all(aside, failed);  // never follows links
    // Only logged, not thrown: the build is already out of the launcher's sight, and what remains
    // lies in a hidden folder that folder_builds skips.
    if (failed) diag("[proton] Could not delete all of " + aside + ": " + failed.message());
}

}  // namespace

// Collects the launcher's builds first and attaches the games afterwards: Steam's by internal
// name, Heroic's and Lutris's by the folder each game runs. A launcher that was not found gives an
// empty list.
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
                // The tool list supplies the names and the folder map the places. A tool without a
                // known folder keeps an empty path and gets its source from its vendor.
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
                // Only system builds are added here, and those already taken from the tool list
                // are left out so that none appears twice.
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
                    // The same folder also holds Lutris's plain Wine builds; without a "proton"
                    // file they are left out.
                    if (base::files::is_regular(*build.path / "proton")) out.push_back(std::move(build));
                }
                add_steam_places(core.homes.steam_root, launcher, out);
            }
            break;
    }
    // Reads every game's own file once, before the loop, rather than again for each build.
    const auto own = own_build_folders(core, launcher);
    for (auto& build : out) {
        if (launcher == Launcher::steam) {
            build.games = steam_games_on(core, build.name);
        } else if (build.path) {
            build.games = keys_on_folder(own, *build.path);
        }
    }
    return out;
}

// Joins the lists of all launchers without merging them: a Proton build in Steam's user folder can
// appear once for Steam, once for Heroic and once for Lutris. users() builds on this to find
// everyone who runs a folder.
std::vector<InstalledBuild> ProtonBuilds::installed() const {
    std::vector<InstalledBuild> out;
    for (const Launcher launcher : LAUNCHERS) {
        auto some = installed(launcher);
        out.insert(out.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    return out;
}

// Two full passes, so that a build with exactly this name wins over an earlier one that merely
// lies in a folder of that name. Each pass lists the builds anew and so reads the disk again.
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

// Where a new build for this launcher goes. For Steam and Heroic the folder itself need not exist
// yet; the launcher's root being known is enough.
std::optional<fs::path> ProtonBuilds::install_folder(Launcher launcher) const {
    const LauncherHomes& homes = core_->homes;
    switch (launcher) {
        // The Flatpak's Steam root lies inside its data folder, so its user folder does too.
        case Launcher::steam: return homes.steam_root ? std::optional(*homes.steam_root / "compatibilitytools.d") : std::nullopt;
        case Launcher::heroic: return homes.heroic_root ? std::optional(*homes.heroic_root / "tools" / "proton") : std::nullopt;
        case Launcher::lutris:
            // Lutris must already have its "runners" folder, but "proton" inside it may still be
            // missing.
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
    // Looks only in the folder this program installs to, and only for a folder of that name;
    // neither a manifest nor the launcher's own list is read. The name must be plain because it is
    // appended to the path.
    return place && base::files::is_plain_file_name(build) && base::files::is_dir(*place / std::string(build));
}

bool ProtonBuilds::is_installed_anywhere(std::string_view build) const {
    return std::any_of(LAUNCHERS.begin(), LAUNCHERS.end(), [&](Launcher launcher) { return is_installed(build, launcher); });
}

fs::path ProtonBuilds::release_cache() const { return core_->data_dir / "proton_releases.json"; }

online::proton_releases::ReleaseList ProtonBuilds::releases(const std::string& api, bool network) const {
    return online::proton_releases::load_releases(release_cache(), api, network);
}

// remove() calls this after the folder is gone, so that the tool list held in core does not go on
// naming the removed build.
void ProtonBuilds::tools_changed() { core_->steam.compat_tools.reset(); }

namespace {

// A Heroic or Lutris game's move: the build as set_wine takes it.
struct WineMove {
    std::string key;
    // The name in the launcher's own terms, from heroic_entry_for or lutris_entry_for, which can
    // differ from what the user typed.
    std::string tool;
};

// The outcome of planning, with nothing written yet. Each requested key ends up in exactly one of
// steam_keys, wine and not_moved; `steam` holds the changes for steam_keys in the form the single
// config.vdf write takes.
struct MovePlan {
    steam::ToolChanges steam;
    std::vector<std::string> steam_keys;
    std::vector<WineMove> wine;
    std::vector<NotMoved> not_moved;
};

// The folder of the build named `to` in the first launcher that has it: the other launchers'
// entries for the same folder are the same build.
std::optional<fs::path> folder_of_target(const ProtonBuilds& builds, std::string_view to) {
    for (const Launcher launcher : LAUNCHERS) {
        if (const auto build = builds.find(to, launcher); build && build->path) return build->path;
    }
    return std::nullopt;
}

// Heroic's own entry for the build (the "wineVersion" name it lists), found by its folder,
// else by the name the user gave.
std::optional<std::string> heroic_entry_for(const Core& core, const std::optional<fs::path>& folder, std::string_view to) {
    // Needs Heroic's root to be known; plan_moves calls this only once it meets a Heroic game.
    const auto offered = heroic::wine_builds(*core.homes.heroic_root, core.env.which("wine"), core.homes.steam_root);
    for (const auto& build : offered) {
        const auto at = heroic_version_folder(build);
        // The folder is compared before any name, because Heroic may list the build under a name
        // other than the one in `to`.
        if (folder && at && same_build_folder(*at, *folder)) return build["name"].get<std::string>();
    }
    for (const auto& build : offered) {
        const std::string name = build["name"].get<std::string>();
        // Reached when the target has no known folder or no entry runs it. Besides the listed
        // name, the name of the entry's folder is accepted.
        if (name == to || (heroic_version_folder(build) && heroic_version_folder(build)->filename() == to)) return name;
    }
    return std::nullopt;
}

// Lutris's "wine: version" for the build, found by the folder Lutris would run, else by name.
std::optional<std::string> lutris_entry_for(const Core& core, const std::optional<fs::path>& folder, std::string_view to) {
    const auto& inst = *core.homes.lutris;
    const auto offered = lutris::wine_builds(inst, core.env.which("wine").has_value(), core.homes.steam_root);
    for (const auto& build : offered) {
        // Resolves each offered version as a game's own version is resolved, so a match here means
        // that a game set to it will run the wanted folder.
        const auto at = lutris_version_folder(inst, core.homes.steam_root, build.version);
        if (folder && at && same_build_folder(*at, *folder)) return build.version;
    }
    for (const auto& build : offered) {
        if (build.version == to) return build.version;
    }
    return std::nullopt;
}

// Sorts the games by what has to be done for them and writes nothing, so plan_move can show
// exactly what move_games would attempt. Throws when no launcher has the target; a game that
// cannot take it is only noted with a reason.
MovePlan plan_moves(const Core& core, const ProtonBuilds& builds, const std::vector<std::string>& keys, std::string_view to) {
    const std::string target(to);
    std::optional<std::string> steam_tool;
    if (core.homes.steam_root) {
        const auto tools = compat_tools(core);
        const auto build = builds.find(to, Launcher::steam);
        // `to` may be a folder name; find turns it into the internal name that the mapping stores.
        const std::string name = build ? build->name : target;
        // Being listed by installed() is not enough, since that also shows system builds missing
        // from the tool list. Only a name in the tool list may be written for a Steam game.
        if (std::any_of(tools.begin(), tools.end(), [&](const steam::CompatTool& tool) { return tool.internal == name; })) steam_tool = name;
    }
    const auto folder = folder_of_target(builds, to);
    // A Steam tool without a known folder is still a valid target, so this fails only when both
    // are missing.
    if (!steam_tool && !folder) throw Error(target + " is not installed.");

    MovePlan plan;
    // The outer optional says whether the launcher was asked yet, the inner one whether it offers
    // the build. The lookup thus runs once at most per launcher, and a "not offered" answer is
    // remembered too.
    std::optional<std::optional<std::string>> heroic_tool;
    std::optional<std::optional<std::string>> lutris_tool;
    const auto library = core.library();
    for (const auto& key : keys) {
        const Game* game = library->find(key);
        // no_such_game must not return, since the game is dereferenced next. An unknown key
        // therefore ends the whole plan before anything is written.
        if (!game) no_such_game(key);
        const Launcher launcher = launcher_of(game->source);
        if (launcher == Launcher::steam) {
            if (!steam_tool) {
                plan.not_moved.push_back({key, target + " is not installed where Steam reads its tools."});
                continue;
            }
            plan.steam[steam_object(*game)] = *steam_tool;
            plan.steam_keys.push_back(key);
            continue;
        }
        if (!can_change_wine(core, *game)) {
            plan.not_moved.push_back({key, game->name + " does not run with Wine or Proton that Kestrune can choose."});
            continue;
        }
        auto& tool = launcher == Launcher::heroic ? heroic_tool : lutris_tool;
        // Asked at the first game of the launcher that needs it, so a launcher without games in
        // the list is not consulted.
        if (!tool) tool = launcher == Launcher::heroic ? heroic_entry_for(core, folder, to) : lutris_entry_for(core, folder, to);
        if (!*tool) {
            const std::string who(launcher_name(launcher));
            plan.not_moved.push_back({key, who + " does not offer " + target + "; install it for " + who + " or Steam first."});
            continue;
        }
        plan.wine.push_back({key, **tool});
    }
    return plan;
}

// The build folder a launcher's own default runs, when it names one: Heroic's default
// "wineVersion", Lutris's Wine runner (or system) "version".
std::optional<fs::path> default_build_folder(const Core& core, Launcher launcher) {
    // An absent result means that no folder could be found for the default, and remove() then sees
    // no conflict. Steam's default is a tool name and is checked there on its own.
    if (launcher == Launcher::heroic && core.homes.heroic_root) {
        const Json defaults = heroic::default_settings(*core.homes.heroic_root);
        if (defaults.is_object() && defaults.contains("wineVersion")) return heroic_version_folder(defaults["wineVersion"]);
    }
    if (launcher == Launcher::lutris && core.homes.lutris) {
        const std::string version = lutris::text_of(lutris::cascaded(*core.homes.lutris, "wine", Json::object(), "wine", "version", nullptr));
        if (!version.empty()) return lutris_version_folder(*core.homes.lutris, core.homes.steam_root, version);
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> ProtonBuilds::games_using(std::string_view name, Launcher launcher) const {
    if (launcher == Launcher::steam) return steam_games_on(*core_, name);
    std::vector<std::string> keys;
    for (const auto& build : installed(launcher)) {
        // One name can stand for several entries, for example a Lutris build in its own folder and
        // another in Steam's, so the games of all matches are joined.
        if (build.name == name || (build.path && build.path->filename() == name)) add_missing(keys, build.games);
    }
    return keys;
}

// Counts the games of every launcher that run this folder, not just those of the build's own
// launcher: a Heroic game on a build in Steam's user folder is a user of Steam's build as well.
// Without a path only the build's own list is known.
std::vector<std::string> ProtonBuilds::users(const InstalledBuild& build) const {
    if (!build.path) return build.games;
    std::vector<std::string> keys;
    for (const auto& other : installed()) {
        if (other.path && same_build_folder(*other.path, *build.path)) add_missing(keys, other.games);
    }
    return keys;
}

// Finds games on another build of the same maker as `newest`. Versions are not compared; a
// different name is enough, so after GE-Proton10-1 is installed a game on GE-Proton9-20 is
// returned.
std::vector<std::string> ProtonBuilds::games_on_older(std::string_view newest, Launcher installed_for) const {
    const Core& core = *core_;
    const Vendor vendor = classify_proton(newest).vendor;
    std::vector<std::string> keys;
    // Only these two makers are handled; for any other the answer is an empty list.
    if (vendor != Vendor::ge && vendor != Vendor::cachy) return keys;
    // Heroic and Lutris also run the builds in Steam's folder; neither reads the other's.
    if (installed_for == Launcher::steam) {
        const auto library = core.library();
        for (const auto& game : library->list) {
            if (!games::in_steam(game.source)) continue;
            const auto mapped = core.steam.compat_mapping.find(steam_object(game));
            // A game without an entry follows Steam's default and has no build of its own to be
            // moved from.
            if (mapped == core.steam.compat_mapping.end() || mapped->second == newest) continue;
            if (classify_proton(mapped->second).vendor == vendor) keys.push_back(game.key);
        }
    }
    for (const Launcher launcher : {Launcher::heroic, Launcher::lutris}) {
        if (installed_for != Launcher::steam && installed_for != launcher) continue;
        for (const auto& own : own_build_folders(core, launcher)) {
            const std::string name = own.folder.filename().string();
            // Only Proton builds: a Wine build of the same maker is another kind of program.
            if (name == newest || !base::files::is_regular(own.folder / "proton")) continue;
            if (classify_proton(name).vendor == vendor) keys.push_back(own.key);
        }
    }
    return keys;
}

// The launchers that have at least one of these games and must be closed before their files are
// written, each once and in the order of LAUNCHERS. Keys that the library does not know are
// ignored.
std::vector<Launcher> ProtonBuilds::must_close_for(const std::vector<std::string>& keys) const {
    std::vector<Launcher> out;
    const auto library = core_->library();
    for (const Launcher launcher : LAUNCHERS) {
        if (!must_close_to_write(launcher)) continue;
        const bool involved = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
            const Game* game = library->find(key);
            return game && launcher_of(game->source) == launcher;
        });
        if (involved) out.push_back(launcher);
    }
    return out;
}

// Uses the same key search and the same planner as move, so it reports the same reasons and throws
// for the same missing target. Whether a Heroic or Lutris save then fails cannot be told
// beforehand.
MoveResult ProtonBuilds::plan_move(std::string_view from, std::string_view to) const {
    std::vector<std::string> keys;
    for (const Launcher launcher : LAUNCHERS) add_missing(keys, games_using(from, launcher));
    MovePlan plan = plan_moves(*core_, *this, keys, to);
    MoveResult result;
    result.games = plan.steam_keys;
    for (const auto& move : plan.wine) result.games.push_back(move.key);
    result.not_moved = std::move(plan.not_moved);
    return result;
}

// `from` is looked up for each launcher, so one call moves the games of all of them that use a
// build of this name.
MoveResult ProtonBuilds::move(std::string_view from, std::string_view to) {
    std::vector<std::string> keys;
    for (const Launcher launcher : LAUNCHERS) add_missing(keys, games_using(from, launcher));
    return move_games(keys, to);
}

MoveResult ProtonBuilds::move_games(const std::vector<std::string>& keys, std::string_view to) {
    Core& core = *core_;
    MovePlan plan = plan_moves(core, *this, keys, to);
    MoveResult result;
    result.not_moved = std::move(plan.not_moved);
    if (!plan.steam.empty()) {
        // Goes before the Heroic and Lutris saves: if this write throws, none of their games has
        // been changed yet.
        steam::set_proton_for_games(*core.homes.steam_root, plan.steam);
        // Read back from the file rather than patched in memory, so that core holds what Steam
        // will see. The shortcut entries are refreshed after it.
        core.steam.compat_mapping = steam::get_compat_mapping(*core.homes.steam_root);
        refresh_shortcut_entries(core, plan.steam_keys);
        result.games = plan.steam_keys;
    }
    // Each Heroic and Lutris game keeps its choice in a file of its own, so each is its own save;
    // one that fails stays where it was and says why.
    for (const auto& move : plan.wine) {
        // Looked up anew for each move, because the library may have been replaced since the plan
        // was made. A game that is gone by now is passed over.
        const Game* game = core.library()->find(move.key);
        if (!game) continue;
        try {
            set_wine(core, *game, move.tool);
            result.games.push_back(move.key);
        } catch (const std::exception& error) {
            result.not_moved.push_back({move.key, error.what()});
        }
    }
    return result;
}

// Works in three stages: it refuses what may not be removed, sends the remaining users back to
// their defaults, and only then deletes the folder. `force` lifts nothing but the refusal over
// games or a Steam default still using the build.
void ProtonBuilds::remove(std::string_view name, Launcher launcher, bool force) {
    Core& core = *core_;
    const auto build = find(name, launcher);
    const std::string where(launcher_name(launcher));
    if (!build) throw Error("No build named " + std::string(name) + " is installed for " + where + ".");
    if (build->source == "valve") throw Error(build->display + " is Valve's own Proton; remove it from Steam's library instead.");
    if (!build->own_folder) throw Error(build->display + " lives in Steam's folder; remove it for Steam instead.");
    const auto place = install_folder(launcher);
    // Lutris builds can lie in a second place besides the install folder, among the Wine runners,
    // and those may be removed as well.
    const bool lutris_runner = launcher == Launcher::lutris && core.homes.lutris &&
                               build->path->parent_path() == core.homes.lutris->data_dir / "runners" / "wine";
    // The folder must lie directly in a place this program installs to; a build found anywhere
    // else is refused even when its name matches.
    if (!build->removable() || !place || (build->path->parent_path() != *place && !lutris_runner)) {
        throw Error(build->display + " was not installed by you for " + where + ", so Kestrune leaves it alone.");
    }
    // A launcher's default that runs this folder cannot be sent anywhere from here: its games
    // would all lose their build.
    for (const Launcher other : {Launcher::heroic, Launcher::lutris}) {
        const auto folder = default_build_folder(core, other);
        if (folder && same_build_folder(*folder, *build->path)) {
            throw Error(build->display + " is " + std::string(launcher_name(other)) + "'s default build; choose another default in " +
                        std::string(launcher_name(other)) + "'s settings first.");
        }
    }
    const std::vector<std::string> users_now = users(*build);
    // Steam's default matters only when removing for Steam. It is held apart from the users
    // because games that follow the default are not listed as users of the build.
    const bool steam_default = launcher == Launcher::steam && steam_default_tool(core) == build->name;
    if ((!users_now.empty() || steam_default) && !force) {
        std::string who = users_now.empty() ? std::string() : game_names(*core.library(), users_now);
        if (steam_default) who = who.empty() ? "Steam's default for all games" : who + " and Steam's default for all games";
        // The flag adds 0 or 1 to the count: one game alone gives "it", one game together with
        // Steam's default gives 2 and so "them".
        throw Error(build->display + " is still used by " + who + ". Move " + (users_now.size() + steam_default == 1 ? "it" : "them") +
                    " to another build first, or send them back to their launcher's default.");
    }
    if (!users_now.empty() || steam_default) {
        steam::ToolChanges changes;
        std::vector<std::string> steam_keys;
        std::vector<std::string> wine_keys;
        const auto library = core.library();
        for (const auto& key : users_now) {
            const Game* game = library->find(key);
            if (!game) continue;
            if (games::in_steam(game->source)) {
                // An empty value takes the game's own choice away, so that it follows Steam's
                // default again.
                changes[steam_object(*game)] = std::nullopt;
                steam_keys.push_back(key);
            } else {
                wine_keys.push_back(key);
            }
        }
        // "0" is the entry under which Steam keeps its default for all games. It goes into the
        // same write as the games' own entries.
        if (steam_default) changes["0"] = std::nullopt;
        if (!changes.empty()) {
            steam::set_proton_for_games(*core.homes.steam_root, changes);
            core.steam.compat_mapping = steam::get_compat_mapping(*core.homes.steam_root);
            refresh_shortcut_entries(core, steam_keys);
        }
        // Any failure here stops before the folder goes, so no game is left pointing at nothing.
        for (const auto& key : wine_keys) {
            // Clearing the choice puts the game on its launcher's default, which the check further
            // up has shown not to be this folder.
            if (const Game* game = core.library()->find(key)) set_wine(core, *game, std::nullopt);
        }
    }
    // Has to stay after all the resets. Deleting first would leave games set to a missing build if
    // one of the writes then failed.
    delete_build_folder(*build->path);
    diag("[proton] Removed " + build->path->string());
    tools_changed();
}

const LauncherHomes& ProtonBuilds::launcher_homes() const { return core_->homes; }

std::string ProtonBuilds::game_name(std::string_view key) const {
    const Game* game = core_->library()->find(key);
    // A key that is not in the library comes back unchanged, so a message always has something to
    // show.
    return game ? game->name : std::string(key);
}

std::optional<Launcher> ProtonBuilds::launcher_of_game(std::string_view key) const {
    const Game* game = core_->library()->find(key);
    return game ? std::optional(launcher_of(game->source)) : std::nullopt;
}

// Adds up the sizes of the regular files below the folder. Links are neither followed nor counted,
// since lstat reports the link itself. A folder that cannot be opened gives 0.
std::uint64_t folder_size(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code failed;
    // An error while walking ends the loop and returns the sum so far, whereas a subfolder without
    // read permission is just skipped.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, failed), end; !failed && it != end;
         it.increment(failed)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

}  // namespace kestrune::service
