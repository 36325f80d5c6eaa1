#pragma once

#include "kestrune/service/games.h"
#include "kestrune/service/history.h"

#include <filesystem>
#include <string>
#include <vector>

// One game's backups as the editor lists and restores them.
namespace kestrune::service {

struct Core;

// The backups of the game's launcher files, newest first, each with what differs from the
// game's settings now. Never throws: a backup that cannot be read is listed as not usable,
// with the reason.
std::vector<Backup> backups(const Core& core, const games::Game& game);
// Whether the game has any backup to list, found by name only (nothing is opened).
bool has_backups(const Core& core, const games::Game& game);
// Puts back the game's settings as `backup` (a path `backups` lists) holds them: only this
// game's entry is taken out of it and saved like an edit (or set as its Proton build, for a
// copy of config.vdf), so every other game in the file stays as it is now. The caller has
// closed the launcher. Returns the new preview. Throws kestrune::Error, with nothing written,
// for a path that is not one of the game's backups or one that is not usable.
std::string restore(Core& core, const games::Game& game, const std::filesystem::path& backup);

}  // namespace kestrune::service
