// A community profile's recommendation, fitted to this machine and this game.

#include "kestrune/service/recommendation.h"

#include "kestrune/service/core.h"

#include "kestrune/launch/profiles.h"
#include "kestrune/service/availability.h"
#include "kestrune/service/game_profiles.h"
#include "kestrune/service/proton_choice.h"
#include "kestrune/service/sandbox.h"

namespace kestrune::service {

// Turns the game's community profile into a launch state, then strikes from that state what this
// machine or this game cannot use. The profile is resolved for the graphics card's vendor and read
// against the known options first; the checks after that edit the one state in place. Whatever
// they remove goes to `left_out` with a sentence for the user, next to anything the reading itself
// put there. A game without a profile takes the same path with a null profile.
launch::Recommendation recommendation(const Core& core, const games::Game& game) {
    const auto profile = profile_for(core, game);
    const Machine& machine = *core.machine;
    const Json recommended = launch::resolve_recommended(profile ? &*profile : nullptr, machine.gpu.vendor);
    launch::Recommendation out = launch::read_recommendation(recommended, core.options, core.profile_variables);
    launch::GameState& state = out.state;
    const auto leave_out = [&](std::string entry, std::string reason) { out.left_out.push_back({std::move(entry), std::move(reason)}); };

    // `leave_out` takes its own copy of the id, because `erase_if` drops the element once the
    // lambda returns true. An empty answer from `why_not` is replaced, so an entry left out here
    // has a reason to show.
    std::erase_if(state.options, [&](const std::string& id) {
        if (usable_for(core, id, &game)) return false;
        std::string reason = why_not(core, id, &game);
        leave_out(id, reason.empty() ? "Not available on this system." : std::move(reason));
        return true;
    });
    // A card choice is personal; the present-mode variable is Mesa's; sharpening needs vkBasalt.
    if (state.values.gpu) leave_out("gpu " + *state.values.gpu, "A graphics-card choice is personal, so a profile does not make it.");
    state.values.gpu.reset();
    if (state.values.present_mode && machine.gpu.vendor != system::gpu_detect::Vendor::amd &&
        machine.gpu.vendor != system::gpu_detect::Vendor::intel) {
        leave_out("present mode " + *state.values.present_mode, "Only AMD and Intel drivers read the present mode.");
        state.values.present_mode.reset();
    }
    // Inside a launcher's Flatpak, vkBasalt is its extension's; the CAS file goes where the
    // sandbox reads it.
    if (const launch::ToolVendor vendor = proton_for(core, game).vendor;
        state.values.sharpness && !tool_where_it_runs(core, "vkbasalt", &game) && vendor != launch::ToolVendor::ge &&
        vendor != launch::ToolVendor::cachy) {
        // Reached only when vkBasalt is missing where the game runs and its Proton brings none, so
        // a sandboxed game on GE-Proton keeps its sharpness.
        const Sandbox* sandbox = sandbox_for(core, &game);
        leave_out("sharpness " + std::to_string(*state.values.sharpness),
                  sandbox ? tool_reason(core, "vkbasalt", &game)
                          : std::string("Sharpening needs vkBasalt, or GE-Proton / Proton-CachyOS (they include it)."));
        state.values.sharpness.reset();
    }
    if (state.gamescope && !tool_where_it_runs(core, "gamescope", &game)) {
        const Sandbox* sandbox = sandbox_for(core, &game);
        leave_out("gamescope", sandbox ? tool_reason(core, "gamescope", &game) : std::string("Gamescope is not installed."));
        state.gamescope.reset();
    }
    return out;
}

}  // namespace kestrune::service
