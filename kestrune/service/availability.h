#pragma once

#include "kestrune/service/core.h"
#include "kestrune/service/games.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

// Whether an option can be switched on, for this machine and for one game, and why not in
// plain words; which options clash; which options a game's launcher switches on by itself.
// `game` may be null: the answer is then the one for no particular game.
namespace kestrune::service {

// The option ids a launcher can switch on by itself, by source.
inline const std::map<games::Source, std::vector<std::string>> NATIVE_SWITCHES = {
    {games::Source::heroic, {"gamemode", "mangohud", "proton_wayland", "nvapi"}},
    {games::Source::lutris, {"gamemode", "mangohud"}}};

// Known, for this card, and nothing it needs is missing on this machine.
bool usable(const Core& core, std::string_view id);
// Right for how the game runs and for its launcher.
bool fits_game(const Core& core, std::string_view id, const games::Game* game);
// The tool the option needs is installed, or the game's Proton build carries it.
bool tool_ok(const Core& core, std::string_view id, const games::Game* game);
bool usable_for(const Core& core, std::string_view id, const games::Game* game);
// A plain sentence saying why the option cannot be used; empty when it can.
std::string why_not(const Core& core, std::string_view id, const games::Game* game);

// The enabled options that clash with `id`, in the order given.
std::vector<std::string> conflicts(const Core& core, std::string_view id, const std::vector<std::string>& enabled);
// The options the game's launcher switches on by itself.
std::set<std::string> native_capable(const Core& core, const games::Game* game);

}  // namespace kestrune::service
