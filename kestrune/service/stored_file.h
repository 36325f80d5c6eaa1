#pragma once

#include "kestrune/service/games.h"

#include <filesystem>
#include <optional>
#include <string>

// Whether the launcher file a game's settings are read from could be read at all: a reader
// that cannot read one shows the game with no settings, which must not look like the truth.
namespace kestrune::service {

struct Core;

// The launcher file the game's settings are kept in (Steam's localconfig.vdf or
// shortcuts.vdf, Heroic's GamesConfig/<app>.json, Lutris's games/<configpath>.yml); absent when
// its launcher was not found or the game names no usable file.
std::optional<std::filesystem::path> launcher_file(const Core& core, const games::Game& game);

// One sentence saying that the game's launcher file is there but could not be read, and why
// (the system's reason, or what is wrong with its contents); absent when it read, or is not
// there at all (a game without settings of its own).
std::optional<std::string> stored_file_problem(const Core& core, const games::Game& game);

}  // namespace kestrune::service
