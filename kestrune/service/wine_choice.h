#pragma once

#include "kestrune/service/games.h"
#include "kestrune/steam/compat.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// The Wine or Proton build of a Heroic or Lutris game, chosen as Steam's Proton is: the builds
// the game's launcher offers, and changing the game's own choice in the launcher's file (backed
// up like every save; kestrunectl and the game page go through the service's set_proton).
namespace kestrune::service {

struct Core;
using Json = nlohmann::ordered_json;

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

// The game's own build as a copy of its settings file holds it (`own`: Heroic's game object, or
// Lutris's whole configuration), by the name the game page shows; absent when the copy leaves it
// to the launcher's default.
std::optional<std::string> own_wine_in(const games::Game& game, const Json& own);
// The same for the game's file as it is now.
std::optional<std::string> own_wine_now(const Core& core, const games::Game& game);

// Writes the build `own` holds back as it was, or clears it when `own` has none; updates the
// library entry. Throws kestrune::Error as set_wine.
void restore_wine(Core& core, const games::Game& game, const Json& own);

}  // namespace kestrune::service
