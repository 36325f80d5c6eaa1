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
// The name shown for a tool: the installed tool's, else Valve's, else one made from the name.
std::string tool_display(const Core& core, const std::string& tool);
// Steam's default tool ("0" of the mapping), when one is set.
std::optional<std::string> steam_default_tool(const Core& core);
// The build a new Windows game gets: Proton-CachyOS, GE-Proton, Experimental, then Valve's.
std::optional<std::string> best_proton(const Core& core);

// The game's own choice in config.vdf, else the tool Valve forces on it, else Steam's default.
ProtonChoice proton_for(const Core& core, const games::Game& game);

// The tool Steam runs a Steam game with when the user chose none for it and Valve's Steam Play
// manifest forces one: its internal name and the name shown for it.
struct ValveDefault {
    std::string tool;
    std::string name;

    bool operator==(const ValveDefault&) const = default;
};
std::optional<ValveDefault> valve_default(const Core& core, const games::Game& game);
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
