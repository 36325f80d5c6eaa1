// What may be switched on for a game and why not, clashes, recommendations, and the global
// layer each game receives.

#include "kestrune/service/app.h"

#include "kestrune/launch/profiles.h"
#include "kestrune/launch/state.h"

#include <algorithm>

namespace kestrune::app {

namespace {

bool lists(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The value the option gives the variable, or null when it does not set it.
const std::string* value_of(const launch::OptionDef& definition, std::string_view variable) {
    for (const auto& [name, value] : definition.env) {
        if (name == variable) return &value;
    }
    return nullptr;
}

}  // namespace

bool Kestrune::usable(std::string_view id) const { return launch::usable(id, options(), availability(), machine_->gpu); }

bool Kestrune::fits_game(std::string_view id, std::string_view key) const {
    const launch::OptionDef* definition = options().find(id);
    if (!definition) return false;
    const auto lib = library();
    const games::Game* game = lib->find(key);
    if (!game) return true;
    return launch::runtime_ok(*definition, game->runtime) && launch::source_ok(*definition, games::source_text(game->source));
}

bool Kestrune::tool_ok(std::string_view id, std::string_view key) const {
    const launch::OptionDef* definition = options().find(id);
    const launch::Unavailable* missing = availability().find(id);
    if (!definition || !missing || missing->missing_tool.empty()) return true;
    if (!has_game(key)) return false;
    // GE-Proton and Proton-CachyOS carry some tools themselves.
    return lists(definition->bundled_in, proton_for(key).vendor);
}

bool Kestrune::usable_for(std::string_view id, std::string_view key) const {
    return usable(id) && fits_game(id, key) && tool_ok(id, key);
}

std::string Kestrune::why_not(std::string_view id, std::string_view key) const {
    const launch::OptionDef* definition = options().find(id);
    if (!definition) return "Not available on this system.";
    {
        const auto lib = library();
        if (const games::Game* game = lib->find(key)) {
            std::string reason = launch::runtime_reason(*definition, game->runtime, games::source_text(game->source));
            if (!reason.empty()) return reason;
        }
    }
    if (std::string reason = launch::unavailable_reason(id, options(), availability()); !reason.empty()) return reason;
    if (!tool_ok(id, key)) {
        const std::string& tool = availability().find(id)->missing_tool;
        if (!definition->bundled_in.empty()) {
            return "Needs GE-Proton or Proton-CachyOS (they include " + tool + "), or install " + tool +
                   " — see Settings → Optional tools.";
        }
        return "Needs " + tool + " — see Settings → Optional tools.";
    }
    return {};
}

launch::Recommendation Kestrune::recommendation(std::string_view key) const {
    const auto profile = profile_for(key);
    const Machine& machine = *machine_;
    const Json recommended = launch::resolve_recommended(profile ? &*profile : nullptr, machine.gpu.vendor);
    launch::Recommendation out = launch::read_recommendation(recommended, options(), profile_variables_);
    launch::GameState& state = out.state;
    const auto leave_out = [&](std::string entry, std::string reason) { out.left_out.push_back({std::move(entry), std::move(reason)}); };

    std::erase_if(state.options, [&](const std::string& id) {
        if (usable_for(id, key)) return false;
        std::string reason = why_not(id, key);
        leave_out(id, reason.empty() ? "Not available on this system." : std::move(reason));
        return true;
    });
    // A card choice is personal; the present-mode variable is Mesa's; sharpening needs vkBasalt.
    if (state.values.gpu) leave_out("gpu " + *state.values.gpu, "A graphics-card choice is personal, so a profile does not make it.");
    state.values.gpu.reset();
    if (state.values.present_mode && machine.gpu.vendor != "amd" && machine.gpu.vendor != "intel") {
        leave_out("present mode " + *state.values.present_mode, "Only AMD and Intel drivers read the present mode.");
        state.values.present_mode.reset();
    }
    if (state.values.sharpness) {
        const std::string vendor = proton_for(key).vendor;
        if (!machine.has_tool("vkbasalt") && vendor != "ge" && vendor != "cachy") {
            leave_out("sharpness " + std::to_string(*state.values.sharpness),
                      "Sharpening needs vkBasalt, or GE-Proton / Proton-CachyOS (they include it).");
            state.values.sharpness.reset();
        }
    }
    if (state.gamescope && !machine.has_tool("gamescope")) {
        leave_out("gamescope", "Gamescope is not installed.");
        state.gamescope.reset();
    }
    return out;
}

launch::GameState Kestrune::recommended_state(std::string_view key) const { return recommendation(key).state; }

bool Kestrune::state_is_empty(const launch::GameState& state) {
    return state.options.empty() && state.values.empty() && !state.gamescope && state.extra_pre.empty() &&
           state.extra_post.empty();
}

std::vector<std::string> Kestrune::recommended(std::string_view key) const { return recommended_state(key).options; }

bool Kestrune::has_recommendation(std::string_view key) const { return !state_is_empty(recommended_state(key)); }

std::vector<std::string> Kestrune::conflicts(std::string_view id, const std::vector<std::string>& enabled) const {
    const launch::OptionDef* mine = options().find(id);
    std::vector<std::string> out;
    if (!mine) return out;
    for (const auto& other_id : enabled) {
        if (other_id == id) continue;
        const launch::OptionDef* other = options().find(other_id);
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

std::set<std::string> Kestrune::native_capable(std::string_view key) const {
    std::set<std::string> out;
    const auto lib = library();
    const games::Game* game = lib->find(key);
    if (!game) return out;
    const auto switches = NATIVE_SWITCHES.find(game->source);
    if (switches == NATIVE_SWITCHES.end()) return out;
    for (const auto& id : switches->second) {
        if (options().contains(id)) out.insert(id);
    }
    // When another GameMode wrapper was chosen for this machine, it is written as a wrapper.
    const launch::OptionDef* gamemode = options().find("gamemode");
    if (!gamemode || gamemode->command_prefix != "gamemoderun") out.erase("gamemode");
    return out;
}

bool Kestrune::known_wrapper(std::string_view word) const { return options().known_wrapper(word); }

global_features::Context Kestrune::global_context() const {
    const auto& tools = compat_tools();
    const bool ge_or_cachy =
        std::any_of(tools.begin(), tools.end(), [](const auto& tool) { return tool.vendor == "ge" || tool.vendor == "cachy"; });
    return feature_context(*machine_, ge_or_cachy);
}

global_features::Layer Kestrune::global_layer() const {
    return global_features::build_layer(feature_state(settings_), global_context());
}

global_features::Layer Kestrune::layer_for_runtime(const global_features::Layer& layer, const games::Game* game) const {
    if (!game || game->runtime == "proton") return layer;
    // Plain Wine reads the DXVK and VKD3D variables but not Proton's; a native game reads
    // neither. Wrapper words work for every game.
    global_features::Layer kept;
    kept.prefixes = layer.prefixes;
    for (const auto& entry : layer.env) {
        const std::string needs = launch::env_needs(entry.first);
        if (needs == "any" || (needs == "windows" && game->runtime == "wine")) kept.env.push_back(entry);
    }
    return kept;
}

std::optional<global_features::Layer> Kestrune::layer_for_game(const games::Game* game,
                                                               const global_features::Layer& global) const {
    if (game && !settings_.uses_global(game->key)) return std::nullopt;
    return layer_for_runtime(global, game);
}

std::optional<global_features::Layer> Kestrune::layer_for(std::string_view key) const {
    if (!settings_.uses_global(key)) return std::nullopt;
    const auto lib = library();
    return layer_for_runtime(global_layer(), lib->find(key));
}

std::vector<std::string> Kestrune::global_summary() const {
    return global_features::describe(feature_state(settings_), global_context());
}

bool Kestrune::global_pending() const { return settings_.global_pending(); }

}  // namespace kestrune::app
