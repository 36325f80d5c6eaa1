// What may be switched on for a game and why not, and which options clash.

#include "kestrune/service/availability.h"

#include "kestrune/service/core.h"

#include "kestrune/service/proton_choice.h"
#include "kestrune/service/sandbox.h"

#include "kestrune/base/paths.h"
#include "kestrune/base/text.h"

#include "kestrune/launch/options.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/launch/state.h"

#include <algorithm>

namespace kestrune::service {

namespace {

bool lists(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool carried_by(const launch::OptionDef& definition, std::optional<launch::proton::Vendor> maker) {
    const auto& vendors = definition.bundled_in;
    return maker && std::find(vendors.begin(), vendors.end(), *maker) != vendors.end();
}

// The value the option gives the variable, or null when it does not set it.
const std::string* value_of(const launch::OptionDef& definition, std::string_view variable) {
    for (const auto& [name, value] : definition.env) {
        if (name == variable) return &value;
    }
    return nullptr;
}

// The tool an option needs where the game runs: its required tool, else the tool whose program
// its wrapper starts.
std::string needed_tool(const launch::OptionDef& definition) {
    if (!definition.requires_tool.empty()) return definition.requires_tool;
    const auto words = base::text::words(definition.command_prefix);
    if (words.empty()) return {};
    const std::string_view program = words.front();
    if (program == "gamemoderun" || program == "game-performance") return "gamemode";
    if (program == "mangohud") return "mangohud";
    if (program == "gamescope") return "gamescope";
    return {};
}

// A variable naming a file or folder of Kestrune's own (the configuration folder, the Proton
// log folder) that a sandbox cannot reach.
bool names_own_folder(const launch::OptionDef& definition) {
    const std::string config = base::paths::config_dir().string();
    const std::string logs = base::paths::proton_log_dir().string();
    for (const auto& [name, value] : definition.env) {
        if (value.starts_with(config) || value.starts_with(logs)) return true;
    }
    return false;
}

// Inside a sandbox the host's programs do not count: the answer is the sandbox's, and what the
// card or Proton build allows. Absent for an option the sandbox does not change.
struct InSandbox {
    bool usable = true;
    std::string reason;
};

std::optional<InSandbox> in_sandbox(const Core& core, const launch::OptionDef& definition, const games::Game* game) {
    const Sandbox* sandbox = sandbox_for(core, game);
    if (!sandbox) return std::nullopt;
    if (names_own_folder(definition)) {
        return InSandbox{false, "It needs a folder of Kestrune's that " + sandbox->launcher + "'s Flatpak cannot reach."};
    }
    const std::string tool = needed_tool(definition);
    if (tool.empty() || !sandbox->tools.count(tool)) return std::nullopt;
    if (sandbox->tools.at(tool)) return InSandbox{};
    if (carried_by(definition, launch::proton_vendor_of(proton_for(core, *game).vendor))) return InSandbox{};
    return InSandbox{false, sandbox->reasons.at(tool)};
}

// The card and the database's own verdicts, leaving out the programs missing on the host.
bool usable_apart_from_programs(const Core& core, std::string_view id) {
    const launch::Unavailable* missing = core.availability.find(id);
    launch::OptionAvailability card_only;
    if (missing) card_only.set(std::string(id), {std::string(), missing->unsupported, std::string()});
    return launch::usable(id, core.options, card_only, core.machine->gpu);
}

}  // namespace

bool usable(const Core& core, std::string_view id) { return launch::usable(id, core.options, core.availability, core.machine->gpu); }

namespace {

// The sentence for an option the game's launcher applies by itself, or null.
const std::string* set_by_launcher(std::string_view id, const games::Game* game) {
    if (!game || game->source != games::Source::lutris) return nullptr;
    const auto found = lutris::SET_BY_LUTRIS.find(std::string(id));
    return found == lutris::SET_BY_LUTRIS.end() ? nullptr : &found->second;
}

}  // namespace

bool fits_game(const Core& core, std::string_view id, const games::Game* game) {
    const launch::OptionDef* definition = core.options.find(id);
    if (!definition) return false;
    if (!game) return true;
    if (set_by_launcher(id, game)) return false;
    return launch::runtime_ok(*definition, game->runtime) && launch::source_ok(*definition, games::source_text(game->source));
}

bool tool_ok(const Core& core, std::string_view id, const games::Game* game) {
    const launch::OptionDef* definition = core.options.find(id);
    if (definition) {
        if (const auto inside = in_sandbox(core, *definition, game)) return inside->usable;
    }
    const launch::Unavailable* missing = core.availability.find(id);
    if (!definition || !missing || missing->missing_tool.empty()) return true;
    if (!game) return false;
    // GE-Proton and Proton-CachyOS carry some tools themselves.
    return carried_by(*definition, launch::proton_vendor_of(proton_for(core, *game).vendor));
}

bool usable_for(const Core& core, std::string_view id, const games::Game* game) {
    const launch::OptionDef* definition = core.options.find(id);
    if (definition && in_sandbox(core, *definition, game)) {
        return usable_apart_from_programs(core, id) && fits_game(core, id, game) && tool_ok(core, id, game);
    }
    return usable(core, id) && fits_game(core, id, game) && tool_ok(core, id, game);
}

std::string why_not(const Core& core, std::string_view id, const games::Game* game) {
    const launch::OptionDef* definition = core.options.find(id);
    if (!definition) return "Not available on this system.";
    if (const std::string* reason = set_by_launcher(id, game)) return *reason;
    if (game) {
        std::string reason = launch::runtime_reason(*definition, game->runtime, games::source_text(game->source));
        if (!reason.empty()) return reason;
    }
    if (const auto inside = in_sandbox(core, *definition, game)) {
        // The host's missing programs do not matter for a game that runs in the sandbox.
        const launch::Unavailable* missing = core.availability.find(id);
        launch::OptionAvailability card_only;
        if (missing) card_only.set(std::string(id), {std::string(), missing->unsupported, std::string()});
        if (std::string reason = launch::unavailable_reason(id, core.options, card_only); !reason.empty()) return reason;
        return inside->reason;
    }
    if (std::string reason = launch::unavailable_reason(id, core.options, core.availability); !reason.empty()) return reason;
    if (!tool_ok(core, id, game)) {
        const std::string& tool = core.availability.find(id)->missing_tool;
        // Part of the tool is there: say what is missing rather than that all of it is.
        if (const auto gap = core.machine->tool_gaps.find(tool); gap != core.machine->tool_gaps.end()) return gap->second;
        if (!definition->bundled_in.empty()) {
            return "Needs GE-Proton or Proton-CachyOS (they include " + tool + "), or install " + tool +
                   " — see Settings → Optional tools.";
        }
        return "Needs " + tool + " — see Settings → Optional tools.";
    }
    return {};
}

std::vector<std::string> conflicts(const Core& core, std::string_view id, const std::vector<std::string>& enabled) {
    const launch::OptionDef* mine = core.options.find(id);
    std::vector<std::string> out;
    if (!mine) return out;
    for (const auto& other_id : enabled) {
        if (other_id == id) continue;
        const launch::OptionDef* other = core.options.find(other_id);
        if (!other) continue;
        bool clash = lists(mine->conflicts_with, other_id) || lists(other->conflicts_with, id);
        if (!clash) {
            for (const auto& [variable, value] : mine->env) {
                // Options that add their own flag to a list (VKD3D_CONFIG, DLL overrides) combine.
                if (launch::flag_list(variable)) continue;
                const std::string* theirs = value_of(*other, variable);
                if (theirs && *theirs != value) {
                    clash = true;
                    break;
                }
            }
        }
        if (clash) out.push_back(other_id);
    }
    return out;
}

std::set<std::string> native_capable(const Core& core, const games::Game* game) {
    std::set<std::string> out;
    if (!game) return out;
    const auto switches = NATIVE_SWITCHES.find(game->source);
    if (switches == NATIVE_SWITCHES.end()) return out;
    for (const auto& id : switches->second) {
        if (core.options.contains(id)) out.insert(id);
    }
    // When another GameMode wrapper was chosen for this machine, it is written as a wrapper.
    const launch::OptionDef* gamemode = core.options.find("gamemode");
    if (!gamemode || gamemode->command_prefix != "gamemoderun") out.erase("gamemode");
    return out;
}

}  // namespace kestrune::service
