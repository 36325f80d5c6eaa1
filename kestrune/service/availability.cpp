// What may be switched on for a game and why not, and which options clash.

#include "kestrune/service/availability.h"

#include "kestrune/service/proton_choice.h"

#include "kestrune/base/json_read.h"
#include "kestrune/launch/state.h"

#include <algorithm>

namespace kestrune::app {

namespace {

const Json* definition_of(const Json& defs, std::string_view id) {
    if (!defs.is_object()) return nullptr;
    const auto found = defs.find(std::string(id));
    return found == defs.end() || !found->is_object() ? nullptr : &*found;
}

std::string text_of(const Json& definition, const char* key) {
    const auto found = definition.find(key);
    return found != definition.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool lists(const Json& definition, const char* key, std::string_view item) {
    const auto found = definition.find(key);
    if (found == definition.end() || !found->is_array()) return false;
    return std::any_of(found->begin(), found->end(), [&](const Json& entry) { return entry.is_string() && entry.get<std::string>() == item; });
}

}  // namespace

bool usable(const Core& core, std::string_view id) { return options::usable(id, core.option_defs(), core.machine->gpu); }

bool fits_game(const Core& core, std::string_view id, const games::Game* game) {
    const Json* definition = definition_of(core.option_defs(), id);
    if (!definition) return false;
    if (!game) return true;
    return options::runtime_ok(*definition, game->runtime) && options::source_ok(*definition, games::source_text(game->source));
}

bool tool_ok(const Core& core, std::string_view id, const games::Game* game) {
    const Json* definition = definition_of(core.option_defs(), id);
    if (!definition || !definition->contains("_missing_tool")) return true;
    if (!game) return false;
    // GE-Proton and Proton-CachyOS carry some tools themselves.
    return lists(*definition, "bundled_in", proton_for(core, *game).vendor);
}

bool usable_for(const Core& core, std::string_view id, const games::Game* game) {
    return usable(core, id) && fits_game(core, id, game) && tool_ok(core, id, game);
}

std::string why_not(const Core& core, std::string_view id, const games::Game* game) {
    const Json* definition = definition_of(core.option_defs(), id);
    if (!definition) return "Not available on this system.";
    if (game) {
        std::string reason = options::runtime_reason(*definition, game->runtime, games::source_text(game->source));
        if (!reason.empty()) return reason;
    }
    if (std::string reason = options::unavailable_reason(id, core.option_defs()); !reason.empty()) return reason;
    if (!tool_ok(core, id, game)) {
        const std::string tool = json_text(definition->value("_missing_tool", Json()));
        const auto bundled = definition->find("bundled_in");
        if (bundled != definition->end() && bundled->is_array() && !bundled->empty()) {
            return "Needs GE-Proton or Proton-CachyOS (they include " + tool + "), or install " + tool +
                   " — see Settings → Optional tools.";
        }
        return "Needs " + tool + " — see Settings → Optional tools.";
    }
    return {};
}

std::vector<std::string> conflicts(const Core& core, std::string_view id, const std::vector<std::string>& enabled) {
    const Json* mine = definition_of(core.option_defs(), id);
    std::vector<std::string> out;
    if (!mine) return out;
    const Json my_env = mine->value("env_vars", Json::object());
    for (const auto& other_id : enabled) {
        if (other_id == id) continue;
        const Json* other = definition_of(core.option_defs(), other_id);
        if (!other) continue;
        bool clash = lists(*mine, "conflicts_with", other_id) || lists(*other, "conflicts_with", id);
        const Json other_env = other->value("env_vars", Json::object());
        if (!clash && my_env.is_object() && other_env.is_object()) {
            for (const auto& [variable, value] : my_env.items()) {
                // Options that add their own flag to a list (VKD3D_CONFIG, DLL overrides) combine.
                if (launch::flag_list(variable)) continue;
                const auto theirs = other_env.find(variable);
                if (theirs != other_env.end() && json_text(*theirs) != json_text(value)) {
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
        if (definition_of(core.option_defs(), id)) out.insert(id);
    }
    // When another GameMode wrapper was chosen for this machine, it is written as a wrapper.
    const Json* gamemode = definition_of(core.option_defs(), "gamemode");
    if (!gamemode || text_of(*gamemode, "command_prefix") != "gamemoderun") out.erase("gamemode");
    return out;
}

}  // namespace kestrune::app
