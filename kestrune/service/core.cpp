// Building the service's shared state in the documented order, and the library pointer the
// GUI thread replaces while art workers read it.

#include "kestrune/service/core.h"

#include "kestrune/base/paths.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/launch/option_load.h"
#include "kestrune/launch/options.h"
#include "kestrune/launch/profiles.h"
#include "kestrune/service/ahead.h"
#include "kestrune/service/library_scan.h"
#include "kestrune/service/pending_writes.h"
#include "kestrune/service/game_profiles.h"
#include "kestrune/steam/steam.h"
#include "kestrune/system/flatpak.h"

#include <future>

namespace kestrune::service {

namespace {

LauncherHomes find_launchers() {
    LauncherHomes homes;
    homes.steam_root = steam::find_steam_root();
    if (homes.steam_root) homes.user_id = steam::find_active_user_id(*homes.steam_root);
    homes.heroic_root = heroic::find_root();
    homes.lutris = lutris::find_install();
    return homes;
}

// Steam counts as installed in any flavour (see steam_in_any_flavour).
std::shared_ptr<const Machine> with_steam_found(std::shared_ptr<const Machine> machine, const LauncherHomes& homes) {
    if (machine->has_tool("steam") || !steam_in_any_flavour(homes.steam_root)) return machine;
    auto next = std::make_shared<Machine>(*machine);
    next->tools["steam"] = true;
    return next;
}

// What the launchers' sandboxes offer depends on the host's tools and on where the launchers are.
void find_where_games_run(Core& core) {
    core.machine = with_steam_found(core.machine, core.homes);
    core.sandboxes = find_sandboxes(core.homes, core.machine->tools, system::flatpak::installations());
}

}  // namespace

Core::Core(std::optional<fs::path> folder, Environment environment)
    : data_dir(folder ? std::move(*folder) : base::paths::data_dir()),
      settings(data_dir / "settings.json"),
      env(std::move(environment)) {
    // The library scan needs the exclusions but nothing of the machine, whose detection may
    // wait on an outside program (lspci, where sysfs names no card) and whose database work
    // follows; so the launchers are found and scanned on a second thread meanwhile. Both run
    // ahead with their diagnostics held, and the lines are printed where the documented order
    // puts them, so the output and any error read exactly as if everything ran in turn.
    const Ahead excluded = run_held([this] { exclusions = launch::load_exclusions(data_dir / "exclusions.json"); });
    std::future<Ahead> scan;
    if (!excluded.error) scan = start_ahead([this] {
        homes = find_launchers();
        replace_library(std::make_shared<const Library>());
        scan_games(*this);
    });

    machine = std::make_shared<const Machine>(detect_machine(env));
    launch::LoadedOptions database = launch::load_option_db(data_dir / "launch_options.json");
    file_options = std::move(database.options);
    adapt_options(*this);
    simple_groups = std::move(database.simple_groups);
    excluded.finish();
    profile_variables = launch::load_profile_variables(data_dir / "profile_variables.json");
    reload_profiles(*this);
    scan.get().finish();
    find_where_games_run(*this);
    // A save or an apply that a kill or a failure cut short last time.
    settle_pending(*this);
}

std::shared_ptr<const Library> Core::library() const {
    std::lock_guard lock(library_mutex_);
    return library_;
}

void Core::replace_library(std::shared_ptr<const Library> next) {
    {
        std::lock_guard lock(library_mutex_);
        library_.swap(next);
    }
    // `next` now holds the old library, released here outside the lock (or later by a
    // lookup still using it).
}

void adapt_options(Core& core) {
    core.options = launch::adapt_options_to_system(core.file_options, core.env.which, core.machine->gpu, base::paths::proton_log_dir());
    const Machine& machine = *core.machine;
    core.availability = launch::option_availability(core.options, core.env.which, machine.gpu,
                                                    [&machine](std::string_view tool) { return machine.has_tool(tool); });
}

void refresh_tools(Core& core) {
    auto next = std::make_shared<Machine>(*core.machine);
    detect_tools(core.env, *next);
    core.machine = std::move(next);
    find_where_games_run(core);
    adapt_options(core);
}

}  // namespace kestrune::service
