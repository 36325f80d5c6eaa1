#pragma once

#include "kestrune/launch/launch.h"
#include "kestrune/launch/proton_class.h"
#include "kestrune/launch/runtime.h"
#include "kestrune/service/games.h"
#include "kestrune/steam/compat.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which Proton build a game runs with, changing it for a game in Steam, the installed builds,
// and the options that need another build than the game's.
namespace kestrune::service {

struct Core;

// Proton vendor → the name the user knows it by.
inline const std::map<launch::proton::Vendor, std::string> PROTON_NAMES = {
    {launch::proton::Vendor::ge, "GE-Proton"}, {launch::proton::Vendor::cachy, "Proton-CachyOS"}, {launch::proton::Vendor::valve, "Valve's Proton"}};

struct ProtonChoice {
    std::optional<std::string> tool;  // the internal tool name
    launch::ToolVendor vendor = launch::ToolVendor::unknown;

    bool operator==(const ProtonChoice&) const = default;
};

// Steam's compatibility tools, read once on first use, then kept for the process's lifetime.
const std::vector<steam::CompatTool>& compat_tools(const Core& core);
// Steam's default tool ("0" of the mapping), when one is set.
std::optional<std::string> steam_default_tool(const Core& core);
// The build a new Windows game gets: Proton-CachyOS, GE-Proton, Experimental, then Valve's.
std::optional<std::string> best_proton(const Core& core);

ProtonChoice proton_for(const Core& core, const games::Game& game);
// Steam and non-Steam games while Steam's folder is known; Windows games of Heroic and Lutris
// (see wine_choice.h).
bool can_change_proton(const Core& core, const games::Game& game);
// Writes the choice into Steam's config.vdf and reads the mapping again, or for a Heroic or
// Lutris game into its own settings file (set_wine). The caller has closed the game's launcher.
// Throws kestrune::Error.
void set_proton(Core& core, const games::Game& game, const std::optional<std::string>& tool);

// The lines naming the switched-on options that need another Proton than `vendor`'s.
std::vector<std::string> proton_warnings(const Core& core, const launch::GameState& state, launch::ToolVendor vendor);

}  // namespace kestrune::service
