#pragma once

#include "kestrune/launch/state.h"
#include "kestrune/service/core.h"
#include "kestrune/service/games.h"

// What the game's community profile recommends on this machine, with every profile entry left
// out and why.
namespace kestrune::service {

launch::Recommendation recommendation(const Core& core, const games::Game& game);

}  // namespace kestrune::service
