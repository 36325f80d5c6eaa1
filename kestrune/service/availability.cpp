// What may be switched on for a game and why not, and which options clash.

#include "kestrune/service/availability.h"

#include "kestrune/service/core.h"

#include "kestrune/service/proton_choice.h"

#include "kestrune/launch/options.h"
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

}  // namespace

bool usable(const Core& core, std::string_view id) { return launch::usable(id, core.options, core.availability, core.machine->gpu); }

bool fits_game(const Core& core, std::string_view id, const games::Game* game) {
    const launch::OptionDef* definition = core.options.find(id);
    if (!definition) return false;
    if (!game) return true;
    return launch::runtime_ok(*definition, game->runtime) && launch::source_ok(*definition, games::source_text(game->source));
}

bool tool_ok(const Core& core, std::string_view id, const games::Game* game) {
    const launch::OptionDef* definition = core.options.find(id);
    const launch::Unavailable* missing = core.availability.find(id);
    if (!definition || !missing || missing->missing_tool.empty()) return true;
    if (!game) return false;
    // GE-Proton and Proton-CachyOS carry some tools themselves.
    return carried_by(*definition, launch::proton_vendor_of(proton_for(core, *game).vendor));
}

bool usable_for(const Core& core, std::string_view id, const games::Game* game) {
    return usable(core, id) && fits_game(core, id, game) && tool_ok(core, id, game);
}

std::string why_not(const Core& core, std::string_view id, const games::Game* game) {
    const launch::OptionDef* definition = core.options.find(id);
    if (!definition) return "Not available on this system.";
    if (game) {
        std::string reason = launch::runtime_reason(*definition, game->runtime, games::source_text(game->source));
        if (!reason.empty()) return reason;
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
