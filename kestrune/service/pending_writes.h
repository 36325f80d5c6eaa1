#pragma once

#include "kestrune/service/settings.h"

#include <vector>

// The records of what a save or an apply injects, written before the launcher file they
// describe. The settings store holds the only record of what the global layer put into every
// game; were the launcher file written first, a full data folder or a kill between the two
// writes would leave tokens in the game that nothing knows were added, and switching the
// feature off would leave them there for good, read from then on as the game's own. So each
// write is first recorded as pending (both the tokens recorded until then and those it adds
// count as injected while it is), then made, then confirmed; a pending write that was never
// confirmed is settled by reading what the launcher file holds.
namespace kestrune::service {

struct Core;

// Records the writes as pending and saves the settings, before any launcher file is touched.
// Throws kestrune::Error when the settings cannot be saved: nothing may be written then.
void record_pending(Core& core, const std::vector<settings::PendingWrite>& writes);

// Settles every pending write that was never confirmed: a game's launcher file is read, and the
// game is recorded with the tokens of the write when the file holds them, else with those it
// had before. A game that is not in the library now (its launcher was not found this time)
// stays pending. Saves the settings when something was settled; never throws (a store that
// cannot be saved keeps its pending writes, which still count every token as injected).
void settle_pending(Core& core);

}  // namespace kestrune::service
