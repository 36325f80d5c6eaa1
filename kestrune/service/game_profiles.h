#pragma once

#include "kestrune/service/core.h"
#include "kestrune/service/games.h"

#include <map>
#include <optional>
#include <string>

// The community profiles: loading them with their name index, and finding a game's profile
// (a Steam game's by its app id, any other game's by its name).
namespace kestrune::service {

// Reads the profiles folder again, with the name index and one error line per unusable file.
void reload_profiles(Core& core);

// Normalised name → app id, the first profile (in file name order) keeping a name.
std::map<std::string, std::string> profile_name_index(const std::map<std::string, Json>& profiles);

std::optional<Json> profile_for(const Core& core, const games::Game& game);

}  // namespace kestrune::service
