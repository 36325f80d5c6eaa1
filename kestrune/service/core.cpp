// Building the service's shared state in the documented order, and the library pointer the
// GUI thread replaces while art workers read it.

#include "kestrune/service/core.h"

#include "kestrune/base/paths.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/service/ahead.h"
#include "kestrune/service/library_scan.h"
#include "kestrune/service/profiles.h"
#include "kestrune/steam/steam.h"

#include <future>

namespace kestrune::app {

namespace {

const Json& empty_object() {
    static const Json empty = Json::object();
    return empty;
}

LauncherHomes find_launchers() {
    LauncherHomes homes;
    homes.steam_root = steam::find_steam_root();
    if (homes.steam_root) homes.user_id = steam::find_active_user_id(*homes.steam_root);
    homes.heroic_root = heroic::find_root();
    homes.lutris = lutris::find_install();
    return homes;
}

// Marks each option whose required tool this machine lacks.
void apply_tool_requirements(Json& defs, const Machine& machine) {
    if (!defs.is_object()) return;
    for (auto& [id, definition] : defs.items()) {
        if (!definition.is_object()) continue;
        definition.erase("_missing_tool");
        const auto requires_tool = definition.find("requires_tool");
        if (requires_tool == definition.end() || !requires_tool->is_string()) continue;
        const std::string tool = requires_tool->get<std::string>();
        if (!tool.empty() && !machine.has_tool(tool)) definition["_missing_tool"] = tool;
    }
}

}  // namespace

Core::Core(std::optional<fs::path> folder, Environment environment)
    : data_dir(folder ? std::move(*folder) : paths::data_dir()),
      settings(data_dir / "settings.json"),
      env(std::move(environment)) {
    // The library scan needs the exclusions but nothing of the machine, whose detection may
    // wait on an outside program (lspci, where sysfs names no card) and whose database work
    // follows; so the launchers are found and scanned on a second thread meanwhile. Both run
    // ahead with their diagnostics held, and the lines are printed where the documented order
    // puts them, so the output and any error read exactly as if everything ran in turn.
    const Ahead excluded = run_held([this] { exclusions = options::load_exclusions(data_dir / "exclusions.json"); });
    std::future<Ahead> scan;
    if (!excluded.error) scan = start_ahead([this] {
        homes = find_launchers();
        replace_library(std::make_shared<const Library>());
        scan_games(*this);
    });

    machine = std::make_shared<const Machine>(detect_machine(env));
    db = options::load_db(data_dir / "launch_options.json");
    adapt_options(*this);
    simple_groups = options::build_simple_groups(db);
    excluded.finish();
    profile_variables = options::load_profile_variables(data_dir / "profile_variables.json");
    reload_profiles(*this);
    scan.get().finish();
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

const Json& Core::option_defs() const {
    const Json& defs = options::definitions(db);
    return defs.is_object() ? defs : empty_object();
}

void adapt_options(Core& core) {
    options::adapt_options_to_system(options::definitions(core.db), core.env.which, core.machine->gpu, paths::proton_log_dir());
    apply_tool_requirements(options::definitions(core.db), *core.machine);
}

void refresh_tools(Core& core) {
    auto next = std::make_shared<Machine>(*core.machine);
    next->tools = system_check::tool_presence(core.env.which, core.env.layer_dirs, core.env.ntsync);
    core.machine = std::move(next);
    adapt_options(core);
}

}  // namespace kestrune::app
