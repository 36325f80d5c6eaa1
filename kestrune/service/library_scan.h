#pragma once

#include "kestrune/service/core.h"
#include "kestrune/service/library_view.h"

#include <filesystem>
#include <string_view>

// Building the library from every launcher, and adding a non-Steam game to Steam.
namespace kestrune::service {

// Rebuilds the library from every launcher; one launcher's failure costs only its games.
void scan_games(Core& core);

// Adds a non-Steam game and rescans. The caller has closed Steam. Throws kestrune::Error when
// the shortcut cannot be written; a Proton build that cannot be set afterwards is reported in
// the result, since the game is in Steam by then.
AddedGame add_game(Core& core, std::string_view name, const std::filesystem::path& program);

}  // namespace kestrune::service
