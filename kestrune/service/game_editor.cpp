// The game editor: every operation on one game, each taking the game from the current library
// first.

#include "kestrune/service/game_editor.h"

#include "kestrune/service/sandbox.h"
#include "kestrune/service/wine_choice.h"

#include "kestrune/base/json_read.h"
#include "kestrune/base/paths.h"
#include "kestrune/service/availability.h"
#include "kestrune/service/core.h"
#include "kestrune/service/game_history.h"
#include "kestrune/service/game_reading.h"
#include "kestrune/service/global.h"
#include "kestrune/service/launchers.h"
#include "kestrune/service/game_profiles.h"
#include "kestrune/service/recommendation.h"
#include "kestrune/service/stored_file.h"

#include <nlohmann/json.hpp>

namespace kestrune::service {

using launch::GameState;

// Gives the game page one object for one game and passes its calls on to the service functions,
// adding the shared Core and the game itself. Calls about the game get it through current(), which
// follows the library as it is replaced; key_ is the only fixed link to the game. The constructor
// calls current() at once, so an editor cannot be made for a key the library does not hold. Copies
// share the library snapshot, so the game pointer stays valid in each of them.
GameEditor::GameEditor(Core& core, std::string key) : core_(&core), key_(std::move(key)) { current(); }

// Compares snapshots by pointer, so the key is looked up again only after the library was
// replaced. library_ keeps the snapshot alive that game_ points into, and the two must change
// together. The reference returned lasts until a later call takes up a newer library, so callers
// use it within one operation and do not store it. A failed lookup leaves game_ null, and further
// calls throw until a new library has the key.
const games::Game& GameEditor::current() const {
    if (auto now = core_->library(); now != library_) {
        library_ = std::move(now);
        game_ = library_->find(key_);
    }
    if (!game_) no_such_game(*library_, key_);
    return *game_;
}

games::Game GameEditor::game() const { return current(); }

// ---- reading, previewing, saving -------------------------------------------------------------------------

GameReading GameEditor::read() const { return read_reading(*core_, current()); }

GameState GameEditor::read_game() const { return service::read_game(*core_, current()); }

std::string GameEditor::preview(const GameState& state) const {
    // The game is taken once, so the launch string and the global layer are worked out from the
    // same library entry.
    const games::Game& game = current();
    return compose_for(*core_, game, state, layer_for_game(*core_, game));
}

std::string GameEditor::current_string() const { return service::current_string(*core_, current()); }

std::optional<std::string> GameEditor::stored_file_problem() const { return service::stored_file_problem(*core_, current()); }

// The address of `before` is what asks save_state for the check against the file; save_game leaves
// that argument out and so writes without it.
SaveOutcome GameEditor::save(const GameState& state, const GameReading& before) {
    return save_state(*core_, current(), state, &before);
}

std::string GameEditor::save_game(const GameState& state) { return save_state(*core_, current(), state).preview; }

std::vector<Backup> GameEditor::backups() const { return service::backups(*core_, current()); }

bool GameEditor::has_backups() const { return service::has_backups(*core_, current()); }

std::string GameEditor::restore(const fs::path& backup) { return service::restore(*core_, current(), backup); }

// The key is taken from current() and not from key_, so a game that has left the library throws
// here instead of being answered from old settings.
std::vector<std::string> GameEditor::injected() const { return core_->settings.injected_for(current().key); }

// The service function takes a list of games; here it is a list of one.
std::vector<Launcher> GameEditor::needs_closing() const { return launchers_to_close({&current()}); }

std::string GameEditor::launch_url() const { return service::launch_url(current()); }

// ---- options ------------------------------------------------------------------------------------------------

const launch::OptionDb& GameEditor::options() const { return core_->options; }

const std::vector<launch::SimpleGroup>& GameEditor::simple_groups() const { return core_->simple_groups; }

// No game is passed on, unlike in fits_game, tool_ok, usable_for and why_not below, so this answer
// is not about the game being edited.
bool GameEditor::usable(std::string_view id) const { return service::usable(*core_, id); }

bool GameEditor::fits_game(std::string_view id) const { return service::fits_game(*core_, id, &current()); }

bool GameEditor::tool_ok(std::string_view id) const { return service::tool_ok(*core_, id, &current()); }

bool GameEditor::usable_for(std::string_view id) const { return service::usable_for(*core_, id, &current()); }

std::string GameEditor::why_not(std::string_view id) const { return service::why_not(*core_, id, &current()); }

// The enabled options come from the caller and not from the stored settings, so choices on the
// page that are not saved yet can be checked.
std::vector<std::string> GameEditor::conflicts(std::string_view id, const std::vector<std::string>& enabled) const {
    return service::conflicts(*core_, id, enabled);
}

std::set<std::string> GameEditor::native_capable() const { return service::native_capable(*core_, &current()); }

bool GameEditor::known_wrapper(std::string_view word) const { return core_->options.known_wrapper(word); }

// ---- the community profile -------------------------------------------------------------------------------------

std::optional<GameEditor::Json> GameEditor::profile() const { return profile_for(*core_, current()); }

std::optional<CommunityProfile> GameEditor::community_profile() const {
    const auto found = profile();
    if (!found) return std::nullopt;
    // The profile is a local copy that ends with this method, so the two texts are stored as
    // strings of their own.
    return CommunityProfile{json_text(json_member(*found, "name")), json_text(json_member(*found, "notes"))};
}

GameState GameEditor::recommended_state() const { return recommendation().state; }

launch::Recommendation GameEditor::recommendation() const { return service::recommendation(*core_, current()); }

// The parameter hides the member function current() in this body; the game is reached through
// recommendation(). Only the state is replaced, so the profile entries that were left out still
// reach the caller with their reasons.
launch::Recommendation GameEditor::optimize(const GameState& current) const {
    launch::Recommendation out = recommendation();
    // Without a recommendation the page only refreshes, so the state stays the user's.
    out.state = launch::is_empty(out.state) ? current : launch::optimized(current, out.state);
    return out;
}

std::vector<std::string> GameEditor::recommended() const { return recommended_state().options; }

// This works out the whole recommendation again, as do recommended() and recommended_state(). A
// caller that needs more than one of these answers can call recommendation() once and read them
// from the result.
bool GameEditor::has_recommendation() const { return !launch::is_empty(recommended_state()); }

// ---- the global layer ------------------------------------------------------------------------------------------

bool GameEditor::uses_global() const { return core_->settings.uses_global(current().key); }

// Going through current() makes this throw for a game that was dropped, before a setting is saved
// under its key.
void GameEditor::set_uses_global(bool on) { core_->settings.set_uses_global(current().key, on); }

std::optional<launch::global_features::Layer> GameEditor::layer() const { return layer_for_game(*core_, current()); }

// Neither the game nor its opt-out is looked at: the lines are the same for a game whose
// uses_global() is false.
std::vector<std::string> GameEditor::global_summary() const {
    return launch::global_features::describe(feature_state(core_->settings), global_context(*core_));
}

// ---- Proton --------------------------------------------------------------------------------------------------------

ProtonChoice GameEditor::proton_for() const { return service::proton_for(*core_, current()); }

bool GameEditor::tool_here(std::string_view tool) const { return tool_where_it_runs(*core_, tool, &current()); }

// A null sandbox means that the game runs directly on this computer.
bool GameEditor::in_sandbox() const { return sandbox_for(*core_, &current()) != nullptr; }

std::string GameEditor::tool_reason(std::string_view tool) const { return service::tool_reason(*core_, tool, &current()); }

std::optional<ValveDefault> GameEditor::valve_default() const { return service::valve_default(*core_, current()); }

bool GameEditor::can_change_proton() const { return service::can_change_proton(*core_, current()); }

// The reference passed on stays valid even if the change replaces the library, because library_
// holds the old snapshot until the next call to current().
void GameEditor::set_proton(const std::optional<std::string>& tool) { service::set_proton(*core_, current(), tool); }

const std::vector<steam::CompatTool>& GameEditor::compat_tools() const { return service::compat_tools(*core_); }

// This method, tool_choices and default_tool_text together fill one selection on the page, and all
// three split on in_steam. The split has to stay the same in them, or the selected tool could come
// from another launcher than the choices offered.
std::optional<std::string> GameEditor::chosen_tool() const {
    const games::Game& game = current();
    if (games::in_steam(game.source)) return service::proton_for(*core_, game).tool;
    return service::own_wine_now(*core_, game);
}

std::vector<steam::CompatTool> GameEditor::tool_choices() const {
    const games::Game& game = current();
    if (games::in_steam(game.source)) return service::compat_tools(*core_);
    return service::wine_choices(*core_, game);
}

std::string GameEditor::default_tool_text() const {
    const games::Game& game = current();
    if (games::in_steam(game.source)) {
        const auto fallback = service::steam_default_tool(*core_);
        // The tool's internal name goes into the brackets unchanged: a default of "proton_9" is
        // shown as "Steam default (proton_9)".
        return fallback ? "Steam default (" + *fallback + ")" : std::string("Steam default");
    }
    return service::wine_default_text(*core_, game);
}

std::optional<std::string> GameEditor::steam_default_tool() const { return service::steam_default_tool(*core_); }

std::optional<std::string> GameEditor::best_proton() const { return service::best_proton(*core_); }

std::vector<std::string> GameEditor::proton_warnings(const GameState& state) const {
    // The vendor is looked up anew on each call, so the warnings follow a Proton change made since
    // the page was loaded. The options come from `state`, which may still be unsaved.
    return service::proton_warnings(*core_, state, proton_for().vendor);
}

// ---- play time, logs, folders ------------------------------------------------------------------------------------------

PlayStats GameEditor::play_stats() const { return service::play_stats(*core_, current()); }

std::optional<fs::path> GameEditor::proton_log() const { return service::proton_log(current()); }

fs::path GameEditor::proton_log_dir() const { return base::paths::proton_log_dir(); }

// This does not go through current(), so it answers even when the game has left the library, while
// proton_log() above throws then.
std::optional<fs::path> GameEditor::newest_proton_log() const { return service::newest_proton_log(); }

std::optional<fs::path> GameEditor::game_folder() const { return service::game_folder(current()); }

}  // namespace kestrune::service
