// The game editor: the service's operations for one game, each checking first that the game is
// still in the library.

#include "kestrune/service/editor.h"

#include "kestrune/service/app.h"

namespace kestrune::app {

using launch::GameState;

// Ties one game's key to the service, so that a caller can work on that game without passing the
// key each time. The editor holds only the key and a plain pointer, so the service must outlive
// it, and answers are fetched from the service on each call rather than kept here. Many of the
// calls about the game run check() first; others hand the key straight to the service. Questions
// that do not depend on the game, such as the option database or the installed Proton tools, are
// passed on without the key.
GameEditor::GameEditor(Kestrune& service, std::string key) : service_(&service), key_(std::move(key)) {}

// Looks the key up again on each call, because a rescan can drop the game while the editor still
// holds its key.
void GameEditor::check() const {
    if (!service_->has_game(key_)) no_such_game(key_);
}

games::Game GameEditor::game() const { return service_->game(key_); }

// ---- reading, previewing, saving -------------------------------------------------------------------------

GameState GameEditor::read_game() const { return service_->read_game(key_); }

// Works on the state the caller passes in, which may hold edits not yet saved; current_string()
// takes no state and goes by the key alone.
std::string GameEditor::preview(const GameState& state) const {
    check();
    return service_->preview(key_, state);
}

std::string GameEditor::current_string() const {
    check();
    return service_->current_string(key_);
}

std::string GameEditor::save_game(const GameState& state) { return service_->save_game(key_, state); }

std::vector<Backup> GameEditor::backups() const { return service_->backups(key_); }

bool GameEditor::has_backups() const { return service_->has_backups(key_); }

std::string GameEditor::restore(const fs::path& backup) { return service_->restore(key_, backup); }

std::vector<std::string> GameEditor::injected() const {
    check();
    return service_->settings_.injected_for(key_);
}

// The service takes a list of keys here, so this game is passed as a list of one.
std::vector<std::string> GameEditor::needs_closing() const {
    check();
    return service_->needs_closing(std::vector<std::string>{key_});
}

std::string GameEditor::launch_url() const {
    check();
    return service_->launch_url(key_);
}

// ---- options ------------------------------------------------------------------------------------------------

const launch::OptionDb& GameEditor::options() const { return service_->options(); }

const std::vector<launch::SimpleGroup>& GameEditor::simple_groups() const { return service_->simple_groups(); }

// Answers for the machine alone, without the key; usable_for() is the one that also takes this
// game into account.
bool GameEditor::usable(std::string_view id) const { return service_->usable(id); }

bool GameEditor::fits_game(std::string_view id) const {
    check();
    return service_->fits_game(id, key_);
}

bool GameEditor::tool_ok(std::string_view id) const {
    check();
    return service_->tool_ok(id, key_);
}

bool GameEditor::usable_for(std::string_view id) const {
    check();
    return service_->usable_for(id, key_);
}

std::string GameEditor::why_not(std::string_view id) const {
    check();
    return service_->why_not(id, key_);
}

// Depends only on the option ids given, so it needs neither the key nor a check.
std::vector<std::string> GameEditor::conflicts(std::string_view id, const std::vector<std::string>& enabled) const {
    return service_->conflicts(id, enabled);
}

std::set<std::string> GameEditor::native_capable() const {
    check();
    return service_->native_capable(key_);
}

bool GameEditor::known_wrapper(std::string_view word) const { return service_->known_wrapper(word); }

// ---- the community profile -------------------------------------------------------------------------------------

std::optional<GameEditor::Json> GameEditor::profile() const {
    check();
    return service_->profile_for(key_);
}

GameState GameEditor::recommended_state() const {
    check();
    return service_->recommended_state(key_);
}

launch::Recommendation GameEditor::recommendation() const {
    check();
    return service_->recommendation(key_);
}

// Replaces only the state in the recommendation; its other fields reach the caller as the service
// gave them. The check for the game happens inside recommendation().
launch::Recommendation GameEditor::optimize(const GameState& current) const {
    launch::Recommendation out = recommendation();
    // Without a recommendation the page only refreshes, so the state stays the user's.
    out.state = Kestrune::state_is_empty(out.state) ? current : launch::optimized(current, out.state);
    return out;
}

std::vector<std::string> GameEditor::recommended() const { return recommended_state().options; }

// Tests the whole recommended state, not just the option list that recommended() returns. Both
// work the state out anew on each call.
bool GameEditor::has_recommendation() const { return !Kestrune::state_is_empty(recommended_state()); }

// ---- the global layer ------------------------------------------------------------------------------------------

bool GameEditor::uses_global() const {
    check();
    return service_->settings_.uses_global(key_);
}

// The check comes before the write, so a key that has left the library reaches no_such_game before
// the settings are touched.
void GameEditor::set_uses_global(bool on) {
    check();
    service_->settings_.set_uses_global(key_, on);
}

std::optional<global_features::Layer> GameEditor::layer() const {
    check();
    return service_->layer_for(key_);
}

std::vector<std::string> GameEditor::global_summary() const { return service_->global_summary(); }

// ---- Proton --------------------------------------------------------------------------------------------------------

ProtonChoice GameEditor::proton_for() const {
    check();
    return service_->proton_for(key_);
}

bool GameEditor::can_change_proton() const {
    check();
    return service_->can_change_proton(key_);
}

void GameEditor::set_proton(const std::optional<std::string>& tool) { service_->set_proton(key_, tool); }

const std::vector<steam::CompatTool>& GameEditor::compat_tools() const { return service_->compat_tools(); }

std::optional<std::string> GameEditor::steam_default_tool() const { return service_->steam_default_tool(); }

std::optional<std::string> GameEditor::best_proton() const { return service_->best_proton(); }

// Judges the given state against the Proton build the service reports for this game now;
// proton_for() also does the check.
std::vector<std::string> GameEditor::proton_warnings(const GameState& state) const {
    return service_->proton_warnings(state, proton_for().vendor);
}

// ---- play time, logs, folders ------------------------------------------------------------------------------------------

PlayStats GameEditor::play_stats() const {
    check();
    return service_->play_stats(key_);
}

std::optional<fs::path> GameEditor::proton_log() const {
    check();
    return service_->proton_log(key_);
}

fs::path GameEditor::proton_log_dir() const { return service_->proton_log_dir(); }

// Takes no key, so the log it finds need not belong to this game; proton_log() is the lookup by
// game.
std::optional<fs::path> GameEditor::newest_proton_log() const { return service_->newest_proton_log(); }

std::optional<fs::path> GameEditor::game_folder() const {
    check();
    return service_->game_folder(key_);
}

}  // namespace kestrune::app
