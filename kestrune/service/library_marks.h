#pragma once

#include "kestrune/service/library.h"
#include "kestrune/service/settings.h"

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

// Favourite and hidden marks on the games of the library, kept in the program's own settings
// by game key, and removing from Steam a non-Steam game this program added.
namespace kestrune::service {

struct Core;

// Every game the user marked, by key (games of any launcher, also ones not scanned now).
std::unordered_map<std::string, settings::Mark> library_marks(const Core& core);

// Marks a game of the library and saves the settings; the marks the last scan forgot (games
// gone from the library) go with that save. Throws kestrune::Error for a key not in the library or when the
// settings cannot be saved.
void set_mark(Core& core, std::string_view key, settings::Mark mark);

// After a scan: forgets, in memory, the marks and added-game records of games that are no
// longer in `library`, unless their source could not be scanned (`failed`: a scan that failed
// or listed nothing), whose games may only be missing for now. The next save of the settings
// stores it.
void forget_gone_games(Core& core, const Library& library, const std::set<games::Source>& failed);

// Whether the game is a non-Steam game this program added to Steam (and so may remove).
bool added_here(const Core& core, std::string_view key);

// Takes a non-Steam game this program added out of Steam's shortcuts.vdf (with a backup; every
// other shortcut is left exactly as it was), forgets its records and rescans. The caller has
// closed Steam. Throws kestrune::Error, with nothing written, for any other game.
void remove_added_shortcut(Core& core, std::string_view key);

}  // namespace kestrune::service
