#pragma once

#include "kestrune/launch/global_features.h"
#include "kestrune/launch/launch.h"
#include "kestrune/launch/option_db.h"
#include "kestrune/service/games.h"
#include "kestrune/service/settings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Writing a game's settings into its launcher's file and recording what the global layer
// added. The launcher's file is written first; only what really reached a file is recorded as
// injected, so a later read removes exactly what the global layer added.
namespace kestrune::service {

struct Core;

// A game's settings as they were read from its launcher: the state, and what the launcher's
// file held, so that a save made from them can tell whether the file changed since.
struct GameReading {
    launch::GameState state;
    std::string launch;                    // a Steam or non-Steam game's launch options
    std::optional<launch::Stored> stored;  // what Heroic's or Lutris's file held

    bool operator==(const GameReading&) const = default;
};

// What a save did. When the launcher's file no longer held what the save was made from
// (another program saved the game meanwhile), nothing was written and `written` is false.
struct SaveOutcome {
    bool written = false;
    std::string preview;  // the launch string in Steam's syntax, as saved
    GameReading now;      // what the launcher's file holds now, as a new read would give it
};

// Reads the game's settings with what its launcher's file holds.
GameReading read_reading(const Core& core, const games::Game& game);

// Creates the files of Kestrune's own that the launch names (launch_files), writes the game's
// settings with its layer, records what the layer added and whether the game is tuned, and
// saves the settings. With `before`, the launcher's file is compared under its lock with what
// it held then, and nothing is written when it changed. The caller has closed the launcher.
// Throws kestrune::Error, with the launcher's file untouched when one of those files cannot be
// created.
SaveOutcome save_state(Core& core, const games::Game& game, const launch::GameState& state,
                       const GameReading* before = nullptr);

// ---- the pieces the global apply shares

using Remembered = settings::GameRecord;

// What saving a game records in the settings (tuned: Heroic and Lutris games only).
Remembered record_for(const games::Game& game, const launch::GameState& state, const launch::Parts& parts);
// Adds to a Heroic game's record the keys of its own settings that the write of `parts` leaves
// as added by Kestrune (see heroic::created_keys_after), worked out before the write.
void note_added_keys(const Core& core, const games::Game& game, const launch::Parts& parts, Remembered& record);

// The write of a Heroic or Lutris game's own file with everything it needs copied in, so it may
// run on any thread; true when the file changed. With `unchanged`, asked under the file's lock,
// nothing is written when it says the game's settings are no longer those the parts were made
// from, and the result is empty. Throws kestrune::Error when the game's launcher was not found.
std::function<std::optional<bool>()> own_file_write(const Core& core, const games::Game& game, const launch::Parts& parts,
                                                    std::function<bool()> unchanged = {});

// Whether a Heroic or Lutris game's file, read again, still holds `planned` for it; with
// everything copied in, like the write. `options` are the adapted options, shared by every game
// of one apply.
std::function<bool()> stored_unchanged(const Core& core, const games::Game& game, launch::Stored planned,
                                       std::shared_ptr<const launch::OptionDb> options);

}  // namespace kestrune::service
