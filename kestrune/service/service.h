#pragma once

#include "kestrune/launch/option_db.h"
#include "kestrune/service/game_editor.h"
#include "kestrune/service/global.h"
#include "kestrune/service/library.h"
#include "kestrune/service/library_view.h"
#include "kestrune/service/machine.h"
#include "kestrune/service/preferences.h"
#include "kestrune/service/proton_builds.h"
#include "kestrune/service/system_view.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The service through which the interface, kestrunectl and the self-test do everything: it
// owns the option database, the settings store, the detected hardware and the game library of
// every launcher, and hands out the pieces that work on them. No GUI code here, and no public
// state: a page takes the one piece it needs.
//
//   machine()          the detected machine: cards, screens, tools (immutable snapshot)
//   library()          the scanned games (immutable snapshot)
//   art_lookup()       cover art over one library snapshot, for the art workers
//   editor(key)        one game: read, preview, save, availability, clashes, Proton, history, ...
//   library_view()     the games, rescans, art and editors, for the library and game pages
//   system_view()      the machine, tools, profiles and folders, for the settings page
//   global_features()  the global feature choices, typed, and applying them to every game
//   preferences()      the simple view and the update check's settings
//   proton_builds()    the Proton builds of every launcher: install, move games, remove
//
// Lifetimes: the snapshots are `std::shared_ptr<const …>` and stay valid, unchanged, for as
// long as they are held, on any thread; a rescan or a tool check builds new ones. ArtLookup
// holds its snapshot and needs nothing else. The editor, the views, GlobalFeatures and
// Preferences refer to the service and are valid while it lives. Threads: everything runs on
// the GUI thread, except `library` and `art_lookup`, which the art workers may call from their
// own threads while the GUI thread rescans.
namespace kestrune::service {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

struct Core;

class Service {
public:
    // Builds the service in the documented order: settings, graphics cards, tools, screens,
    // option database, simple groups, exclusions, profiles, launchers, library scan. Without a
    // folder the process-wide data folder is used. Throws kestrune::Error when the option
    // database cannot be read; launcher scans never throw.
    explicit Service(std::optional<fs::path> data_dir = std::nullopt, Environment environment = {});
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // ---- the pieces ---------------------------------------------------------------------------------
    // The machine as detected; `refresh_tools` replaces it.
    std::shared_ptr<const Machine> machine() const;
    // The current library; a rescan or a changed entry replaces it. Safe on any thread.
    std::shared_ptr<const Library> library() const;
    // An art lookup over the current library. Safe on any thread.
    ArtLookup art_lookup() const;
    // Throws kestrune::Error for a key that is not in the library.
    GameEditor editor(std::string_view key);
    LibraryView library_view();
    SystemView system_view();
    GlobalFeatures global_features();
    Preferences preferences();
    ProtonBuilds proton_builds();
    // The options of the database, adapted to this machine, and what the machine lacks to use
    // them; the groups of the simple view.
    const launch::OptionDb& options() const;
    const launch::OptionAvailability& availability() const;
    const std::vector<launch::SimpleGroup>& simple_groups() const;

    // ---- refreshing -------------------------------------------------------------------------------
    // Rebuilds the library from every launcher; one launcher's failure costs only its games.
    void scan_games();
    // Detects the tools again: a new `machine()`, and the database adapted to it.
    void refresh_tools();
    // Reads the community profiles again (after a download).
    void reload_profiles();

    // ---- where things are ---------------------------------------------------------------------------
    const fs::path& data_dir() const;
    const LauncherHomes& launcher_homes() const;
    // The diagnostics dump: the machine, the launchers found and the games per launcher.
    std::string dump_debug() const;

private:
    std::unique_ptr<Core> core_;
};

}  // namespace kestrune::service
