// The game page's edit model: the settings as edited, as last read or saved, and what the
// launcher holds, so that "not saved yet" is a comparison of settings rather than of texts.

#include "kestrune/ui/pages/game_edit.h"

#include "kestrune/ui/pages/game_state.h"

#include <algorithm>
#include <utility>

namespace kestrune::ui::pages::game {

namespace {

// The options are compared as a set: their order only records when each was switched on (a
// switch flipped off and on again is no edit), and a read gives them in the order of the text.
bool edit_same_settings(const launch::GameState& a, const launch::GameState& b) {
    if (a.options.size() != b.options.size()) return false;
    launch::GameState left = a;
    launch::GameState right = b;
    std::sort(left.options.begin(), left.options.end());
    std::sort(right.options.begin(), right.options.end());
    return left == right;
}

}  // namespace

void GameEdit::start() {
    ++generation_;
    state_ = {};
    clean_state_ = {};
    layer_.reset();
    clean_layer_.reset();
    stored_ = {};
    resave_ = false;
    resave_names_.clear();
}

void GameEdit::read(const service::GameEditor& editor) {
    take_reading(editor.read(), editor);
    state_ = stored_.state;
    clean_state_ = stored_.state;
}

void GameEdit::read_again(const service::GameEditor& editor) {
    take_reading(editor.read(), editor);
    clean_state_ = stored_.state;
}

void GameEdit::undo(const service::GameEditor& editor) {
    state_ = editor.read_game();
    clean_state_ = state_;
}

void GameEdit::follow_layer(const service::GameEditor& editor) { layer_ = editor.layer(); }

void GameEdit::change(const std::function<void(launch::GameState&)>& edit) { edit(state_); }

bool GameEdit::edited() const { return !edit_same_settings(state_, clean_state_); }

bool GameEdit::dirty() const { return !settled() || edited() || layer_ != clean_layer_; }

void GameEdit::take_reading(service::GameReading reading, const service::GameEditor& editor) {
    stored_ = std::move(reading);
    layer_ = editor.layer();
    clean_layer_ = layer_;
    resave_.reset();
    settle(editor);
}

// Steam keeps the launch options as text, which may be older than what its settings write now
// (Proton Logging once set PROTON_LOG alone): then the page offers to write it again. Heroic
// and Lutris keep the settings themselves, so there is nothing older to catch up with.
void GameEdit::settle(const service::GameEditor& editor) {
    if (resave_) return;
    try {
        const std::string written = editor.preview(stored_.state);
        resave_names_.clear();
        if (service::games::in_steam(editor.game().source)) resave_names_ = missing_variables(stored_.launch, written, editor.layer());
        resave_ = !resave_names_.empty();
    } catch (const std::exception&) {
        // Tried again at the next sync; until then the page cannot tell what is saved.
    }
}

void GameEdit::saved(const SaveCopy& copy, service::GameReading now) {
    clean_state_ = copy.state;
    clean_layer_ = layer_;
    stored_ = std::move(now);
    resave_ = false;
    resave_names_.clear();
}

}  // namespace kestrune::ui::pages::game
