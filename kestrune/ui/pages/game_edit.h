#pragma once

#include "kestrune/launch/global_features.h"
#include "kestrune/launch/launch.h"
#include "kestrune/service/game_editor.h"
#include "kestrune/service/game_saving.h"

#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// One game's settings as the game page edits them, free of widgets: what the user has made of
// them, what the launcher holds, and whether a save would change anything.
namespace kestrune::ui::pages::game {

// What a save takes with it, copied before the launcher is closed: the window keeps running
// while we wait, and the page may show another game by the time the launcher has gone.
struct SaveCopy {
    launch::GameState state;
    service::GameReading stored;  // what the launcher held when the page read it
    quint64 generation = 0;
};

class GameEdit {
public:
    // Another game is shown (or none): the settings start empty until read, and a save or
    // Proton change still waiting for a launcher can tell that the page has moved on.
    void start();
    quint64 generation() const { return generation_; }
    bool same_game(quint64 generation) const { return generation == generation_; }

    // The settings as the launcher stores them, nothing edited. Throws kestrune::Error when
    // the game is no longer in the library.
    void read(const service::GameEditor& editor);
    // What the launcher stores now (after a rescan) becomes what the edits are compared with;
    // the edits stay. Throws like read.
    void read_again(const service::GameEditor& editor);
    // Drops the edits: the settings as the launcher stores them now. Throws like read.
    void undo(const service::GameEditor& editor);
    // Takes the global features the game receives now: its own switch or the global choices
    // may have changed, and a save would then write them differently.
    void follow_layer(const service::GameEditor& editor);

    const launch::GameState& state() const { return state_; }
    void change(const std::function<void(launch::GameState&)>& edit);
    // The settings differ from those last read or saved, the order of the options aside.
    bool edited() const;
    // A save would write something else than the launcher has: the settings were edited, the
    // global features the game receives changed, or what the launcher holds could not be
    // worked out. A re-save that is merely offered is not: the settings are as saved, only
    // their text would be written more fully (resave_names says what).
    bool dirty() const;
    // What the user did: edits, or a change of the global features the game receives (its own
    // switch, or the choices on the graphics page) that only a save writes.
    bool unsaved_edits() const { return edited() || layer_ != clean_layer_; }
    // The launcher's Steam launch options lack variables the settings now write, so the page
    // offers to save them again although nothing was edited.
    bool resave_offered() const { return resave_.value_or(false); }
    // The variables a re-save would add to the stored text, when one is offered.
    const std::vector<std::string>& resave_names() const { return resave_names_; }
    // Whether the launcher's text could be compared with the settings; while it could not,
    // nothing may be saved. `settle` tries again.
    bool settled() const { return resave_.has_value(); }
    void settle(const service::GameEditor& editor);

    // The launcher's settings as the page read them, for a save to check against.
    const service::GameReading& stored() const { return stored_; }
    SaveCopy save_copy() const { return {state_, stored_, generation_}; }
    // `copy` was written, with the global features last followed, and the launcher now holds
    // `now`. For the game shown only.
    void saved(const SaveCopy& copy, service::GameReading now);

private:
    void take_reading(service::GameReading reading, const service::GameEditor& editor);

    quint64 generation_ = 0;  // counts the games shown
    launch::GameState state_;
    launch::GameState clean_state_;  // as last read or saved: edits are what differs
    std::optional<launch::global_features::Layer> layer_;
    std::optional<launch::global_features::Layer> clean_layer_;
    service::GameReading stored_;
    std::optional<bool> resave_;  // absent while it could not be worked out
    std::vector<std::string> resave_names_;
};

}  // namespace kestrune::ui::pages::game
