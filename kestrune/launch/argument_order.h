#pragma once

#include "kestrune/launch/launch.h"

#include <string>
#include <vector>

// Game arguments keep the order they were stored in when a save only moves the words of
// Kestrune's own options: assembling always puts those first, which says nothing of the order
// the user gave them. Any other difference in order is the user's, and is written.
namespace kestrune::launch {

// `stored_post`: the game's arguments as the launcher's file held them (split, unquoted).
// When the parts' arguments are the option words followed by the state's own arguments, and
// taking the option words out of `stored_post` (each once) leaves the state's own arguments in
// their order, the parts' arguments are put in the stored order.
void keep_stored_argument_order(Parts& parts, const GameState& state, const std::vector<std::string>& stored_post);

}  // namespace kestrune::launch
