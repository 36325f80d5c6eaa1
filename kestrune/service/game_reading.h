#pragma once

#include "kestrune/launch/global_features.h"
#include "kestrune/launch/launch.h"
#include "kestrune/service/core.h"
#include "kestrune/service/games.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Reading what a launcher stores for a game into a state without what the global layer added,
// and composing a state with the game's layer into what a save writes.
namespace kestrune::service {

// ---- reading

// App id → launch string, for every Steam game with one. The file is read afresh every time;
// parsing is spared when its bytes are the ones read last time.
std::map<std::string, std::string> all_launch_options(const Core& core);
// Shortcut id → launch string, for every non-Steam game.
std::map<std::uint32_t, std::string> shortcut_strings(const Core& core);
// Steam's raw launch options for a Steam or non-Steam game; empty for other games.
std::string current_string(const Core& core, const games::Game& game);

// The game's state from what its launcher stores. `steam_string` is the launch string of a
// Steam or non-Steam game (empty when null). `copy`, when given, is the game's own settings
// from a backup (Heroic's object of the game, Lutris's whole configuration) read instead of
// its file; `injected`, when given, the tokens to take out instead of those recorded for the
// game. `stored`, when given, receives what Heroic's or Lutris's file held for the game,
// before it was made into a state. Throws kestrune::Error when the game's launcher is gone.
launch::GameState read_stored(const Core& core, const games::Game& game, const std::string* steam_string,
                              const Json* copy = nullptr, const std::vector<std::string>* injected = nullptr,
                              launch::Stored* stored = nullptr);
// The game's state as its launcher stores it now.
launch::GameState read_game(const Core& core, const games::Game& game);

// The games with settings of their own.
std::set<std::string> tuned_ids(const Core& core);

// The game's state carries settings of its own; `count_arguments` is false for non-Steam
// shortcuts, whose arguments are usually what their program needs to start at all.
bool has_own_settings(const launch::GameState& state, bool count_arguments);

// ---- composing

// What the global features know of this machine, built anew on every call.
launch::global_features::Context global_context(const Core& core);
// The same for one game: the tools of its launcher's sandbox where it runs in one.
launch::global_features::Context context_for(const Core& core, const games::Game* game);
// What the stored choices add to a game running with Proton.
launch::global_features::Layer global_layer(const Core& core);
// The layer one game receives from `global`: none for a game that opted out, only what its
// runtime reads otherwise. With no game, `global` itself.
std::optional<launch::global_features::Layer> layer_for_game(const Core& core, const games::Game* game,
                                                     const launch::global_features::Layer& global);
std::optional<launch::global_features::Layer> layer_for_game(const Core& core, const games::Game& game);

// What a save of `state` with `layer` writes into the game's launcher.
launch::Parts parts_for(const Core& core, const games::Game& game, const launch::GameState& state,
                        const std::optional<launch::global_features::Layer>& layer);
// The same as a launch string in Steam's syntax: the preview.
std::string compose_for(const Core& core, const games::Game& game, const launch::GameState& state,
                        const std::optional<launch::global_features::Layer>& layer);

}  // namespace kestrune::service
