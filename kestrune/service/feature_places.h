#pragma once

#include "kestrune/launch/global_features.h"

#include <string_view>

// Whether a global feature reaches the games where they run. A Flatpak Steam or Heroic starts
// its games inside its sandbox, where only its Flatpak extensions count; the host's tools count
// for the games of the launchers on the host. The answer is the one place's when every game
// runs in one, and says which launcher's games miss out when the places differ.
namespace kestrune::service {

struct Core;

launch::global_features::Availability feature_where_games_run(const Core& core, std::string_view feature);

}  // namespace kestrune::service
