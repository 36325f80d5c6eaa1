#pragma once

#include "kestrune/service/games.h"
#include "kestrune/service/library.h"

#include <string>
#include <vector>

// Which launchers must be closed before games are written: Steam and Heroic keep their settings
// in memory while they run and write them back when they quit.
namespace kestrune::app {

// "steam" and/or "heroic", in that order: the launchers to close before `games` may be written.
std::vector<std::string> launchers_to_close(const std::vector<const games::Game*>& games);
// The same for every game of the library.
std::vector<std::string> launchers_to_close(const Library& library);

// "Steam" (only when ready), "Heroic", "Lutris": the launchers found, in display order.
std::vector<std::string> launcher_names(const LauncherHomes& homes);

}  // namespace kestrune::app
