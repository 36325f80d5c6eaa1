#pragma once

#include "kestrune/launch/proton_class.h"
#include "kestrune/online/proton_releases.h"
#include "kestrune/service/launchers.h"
#include "kestrune/service/library.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Proton builds each launcher can use, where they live, which games use each, and what
// Kestrune may do with them: install a published build where the launcher reads user tools,
// move games from one build to another in one save, remove a user-installed build no game
// uses any more.
namespace kestrune::service {

namespace fs = std::filesystem;

struct Core;

struct InstalledBuild {
    std::string name;     // what the launcher stores: Steam's internal name, else the folder name
    std::string display;  // what the user sees
    launch::proton::Vendor vendor = launch::proton::Vendor::unknown;
    Launcher launcher = Launcher::steam;
    std::optional<fs::path> path;  // its folder, when known
    std::string source;            // "user" (removable), "system" or "valve"
    std::vector<std::string> games;  // keys of the games set to it
    // In the launcher's own folder for user builds (not, say, Steam's one that Heroic also runs).
    bool own_folder = true;

    bool removable() const { return source == "user" && own_folder && path.has_value(); }
};

// A game that cannot go to the build asked for, and the sentence saying why.
struct NotMoved {
    std::string key;
    std::string why;

    bool operator==(const NotMoved&) const = default;
};

struct MoveResult {
    std::vector<std::string> games;   // moved (or, before a save, to be moved)
    std::vector<NotMoved> not_moved;  // left as they were
};

// Steam's folders for builds installed for every user, as distributions package them.
inline const std::vector<fs::path> SYSTEM_STEAM_TOOL_FOLDERS = {
    "/usr/share/steam/compatibilitytools.d",
    "/usr/local/share/steam/compatibilitytools.d",
};

// Made by `Service::proton_builds()`; small and cheap to copy; valid while the service lives.
// GUI thread only; the download itself (online::proton_install) runs on a worker with the
// folder `install_folder` gave.
class ProtonBuilds {
public:
    explicit ProtonBuilds(Core& core) : core_(&core) {}

    // Every build of every launcher found, Steam's first, in the launchers' own order.
    std::vector<InstalledBuild> installed() const;
    std::vector<InstalledBuild> installed(Launcher launcher) const;
    // The installed build of that name for the launcher, or absent.
    std::optional<InstalledBuild> find(std::string_view name, Launcher launcher) const;

    // Where the launcher reads the builds its user installed (Steam: compatibilitytools.d of
    // the Steam found, native or Flatpak; Heroic: tools/proton; Lutris: runners/proton), or
    // absent when the launcher was not found.
    std::optional<fs::path> install_folder(Launcher launcher) const;
    // The launchers a build can be installed for, in display order.
    std::vector<Launcher> install_launchers() const;
    // Whether a build folder of that name is in the launcher's user folder.
    bool is_installed(std::string_view build, Launcher launcher) const;
    bool is_installed_anywhere(std::string_view build) const;

    // The published builds (see online::proton_releases::load_releases), kept in the data
    // folder for offline use.
    online::proton_releases::ReleaseList releases(const std::string& api = online::proton_releases::API,
                                                  bool network = true) const;
    fs::path release_cache() const;

    // After a build was installed or removed: Steam's tool list is read again, so the game
    // page offers the new build without a restart.
    void tools_changed();

    // The keys of the games set to `name` in that launcher: for Steam its own mapping, for
    // Heroic and Lutris the game's own "wineVersion" / "wine: version" naming that build's folder.
    std::vector<std::string> games_using(std::string_view name, Launcher launcher) const;
    // Every game of any launcher whose own choice runs the build's folder (Heroic and Lutris
    // also run the builds in Steam's folders).
    std::vector<std::string> users(const InstalledBuild& build) const;
    // The games whose own build is another of the same vendor as `newest`, in the launchers
    // that see a build installed for `installed_for` (Steam's folder is read by all three):
    // what "Update" offers to move.
    std::vector<std::string> games_on_older(std::string_view newest, Launcher installed_for = Launcher::steam) const;
    // The launchers to close before the build choice of these games is written (Steam,
    // Heroic; Lutris reads its files only when a game starts).
    std::vector<Launcher> must_close_for(const std::vector<std::string>& keys) const;

    // What moving every game of build `from` (in any launcher) to `to` would change, without
    // writing.
    MoveResult plan_move(std::string_view from, std::string_view to) const;
    // Sets every game of `from` to `to`: Steam's in one write of config.vdf, Heroic's and
    // Lutris's each in its own file (backups first). The caller has closed the launchers
    // `must_close_for` names. Throws kestrune::Error when `to` is installed nowhere or Steam's
    // file cannot be written; a Heroic or Lutris file that cannot be written leaves that game
    // in `not_moved`.
    MoveResult move(std::string_view from, std::string_view to);
    // The same for a chosen set of games.
    MoveResult move_games(const std::vector<std::string>& keys, std::string_view to);

    // Removes a build the user installed for the launcher. Refused (kestrune::Error naming the
    // games) while games of any launcher use its folder, unless `force`, which first sends those
    // games back to their launcher's default (Steam's in one save; the caller has closed the
    // launchers `must_close_for` names). Never removes a system build or Valve's own.
    void remove(std::string_view name, Launcher launcher, bool force = false);

    // Where the launchers were found at start (the window closes Steam through it).
    const LauncherHomes& launcher_homes() const;
    // A game's name, or the key itself for a game that is not in the library.
    std::string game_name(std::string_view key) const;
    // The launcher that keeps a game, or absent for a game that is not in the library.
    std::optional<Launcher> launcher_of_game(std::string_view key) const;

private:
    Core* core_;
};

// The total size of the files in a build's folder (links not followed); 0 when unreadable.
std::uint64_t folder_size(const fs::path& folder);

}  // namespace kestrune::service
