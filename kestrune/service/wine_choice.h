#pragma once

#include "kestrune/service/games.h"
#include "kestrune/steam/compat.h"

#include <optional>
#include <string>
#include <vector>

// The Wine or Proton build of a Heroic or Lutris game, chosen as Steam's Proton is: the builds
// the game's launcher offers, and changing the game's own choice in the launcher's file (backed
// up like every save; kestrunectl and the game page go through the service's set_proton).
namespace kestrune::service {

struct Core;

// A Windows game of Heroic or Lutris whose launcher was found.
bool can_change_wine(const Core& core, const games::Game& game);

// The builds, each with `internal` the tool name the game then reads with (what proton_for
// gives) and `display` the name shown for it.
std::vector<steam::CompatTool> wine_choices(const Core& core, const games::Game& game);

// What the first entry of the choice stands for: the launcher's own default.
std::string wine_default_text(const Core& core, const games::Game& game);

// Sets the game's build: `tool` one of wine_choices' internal names, or (for kestrunectl) a
// build's version or folder name; absent clears the game's own choice. Updates the library entry.
// Heroic must be closed. Throws kestrune::Error for a build the launcher does not offer.
void set_wine(Core& core, const games::Game& game, const std::optional<std::string>& tool);

}  // namespace kestrune::service
