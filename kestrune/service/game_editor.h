#pragma once

#include "kestrune/launch/global_features.h"
#include "kestrune/launch/option_db.h"
#include "kestrune/launch/state.h"
#include "kestrune/service/game_facts.h"
#include "kestrune/service/game_saving.h"
#include "kestrune/service/games.h"
#include "kestrune/service/history.h"
#include "kestrune/service/launchers.h"
#include "kestrune/service/library.h"
#include "kestrune/service/proton_choice.h"
#include "kestrune/steam/compat.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// One game's settings as its page edits them.
namespace kestrune::service {

namespace fs = std::filesystem;

struct Core;

// Everything the game page asks about and changes for one game: reading the launcher's
// settings, previewing and saving them, what may be switched on and why not, clashes, the
// community recommendation, the Proton build, the global layer it receives, how to start it.
//
// Made by `Service::editor(key)`; small and cheap to copy. It holds the service's shared state
// and the library snapshot its game was last found in: it is valid while the service lives,
// and each call takes the game from the current library (looking it up again only when the
// library was replaced), so it sees rescans and Proton changes. When a rescan dropped the game, every call about the
// game throws kestrune::Error ("There is no game … in the library."); the calls that do not
// concern the game (`options`, `simple_groups`, `usable`, `conflicts`, `known_wrapper`,
// `compat_tools`, `steam_default_tool`, `best_proton`) keep answering. GUI thread only.
// What the game page shows of a game's community profile.
struct CommunityProfile {
    std::string name;   // the game's name as the profile gives it; empty when it gives none
    std::string notes;  // free text for the player; empty when none

    bool operator==(const CommunityProfile&) const = default;
};

class GameEditor {
public:
    using Json = nlohmann::ordered_json;

    const std::string& key() const { return key_; }
    // The game's library entry as it is now.
    games::Game game() const;

    // ---- reading, previewing, saving -----------------------------------------------------------
    // The game's settings as its launcher stores them, without what the global layer added,
    // with what the launcher's file held, for `save` to check against.
    GameReading read() const;
    // Only the state of `read`.
    launch::GameState read_game() const;
    // The launch string a save of `state` would write, in Steam's syntax.
    std::string preview(const launch::GameState& state) const;
    // Steam's raw launch options for a Steam or non-Steam game; empty for other games.
    std::string current_string() const;
    // Why the launcher file the game's settings come from could not be read, in one sentence,
    // when it is there but unreadable: the settings shown are then not what the launcher holds.
    std::optional<std::string> stored_file_problem() const;
    // Writes the launcher's file, records what the global layer added, saves the settings, and
    // returns what was written; when the launcher's file no longer holds what `before` read
    // (another program saved the game meanwhile), nothing is written. The check is made under
    // the file's lock. The caller has closed the launcher (`needs_closing`).
    SaveOutcome save(const launch::GameState& state, const GameReading& before);
    // The same without the check; returns the new preview.
    std::string save_game(const launch::GameState& state);
    // The tokens the global layer wrote into the game last time.
    std::vector<std::string> injected() const;
    // The launcher to close before the game is written, when it must be.
    std::vector<Launcher> needs_closing() const;
    // The address that starts the game in its launcher.
    std::string launch_url() const;

    // ---- earlier settings --------------------------------------------------------------------
    // The backups of the game's launcher files, newest first, with what differs from now.
    std::vector<Backup> backups() const;
    // Whether there is any, found by name only: cheap enough for every page load.
    bool has_backups() const;
    // Saves the game's settings as `backup` holds them, like save_game (or set_proton for a
    // copy of Steam's config.vdf); returns the new preview. The caller has closed the launcher
    // (`needs_closing`). Throws kestrune::Error, with nothing written, for a path that is not
    // one of `backups()` or one that is not usable.
    std::string restore(const fs::path& backup);

    // ---- options: availability, reasons, clashes ---------------------------------------------
    const launch::OptionDb& options() const;
    const std::vector<launch::SimpleGroup>& simple_groups() const;
    bool usable(std::string_view id) const;
    bool fits_game(std::string_view id) const;
    bool tool_ok(std::string_view id) const;
    bool usable_for(std::string_view id) const;
    // A plain sentence saying why the option cannot be used for this game; empty when it can.
    std::string why_not(std::string_view id) const;
    // The enabled options that clash with `id`, in the order given.
    std::vector<std::string> conflicts(std::string_view id, const std::vector<std::string>& enabled) const;
    // The options the game's launcher switches on by itself.
    std::set<std::string> native_capable() const;
    bool known_wrapper(std::string_view word) const;

    // ---- the community profile ---------------------------------------------------------------
    std::optional<Json> profile() const;
    // The name and notes of that profile, for showing.
    std::optional<CommunityProfile> community_profile() const;
    launch::GameState recommended_state() const;
    // The recommended state and every profile entry it leaves out, with the reason.
    launch::Recommendation recommendation() const;
    // What "Optimize" gives for `current`, and what of the profile it left out.
    launch::Recommendation optimize(const launch::GameState& current) const;
    std::vector<std::string> recommended() const;
    bool has_recommendation() const;

    // ---- the global layer ------------------------------------------------------------------------
    bool uses_global() const;
    void set_uses_global(bool on);  // saves the settings at once
    // Absent when the game opted out of the global features.
    std::optional<launch::global_features::Layer> layer() const;
    // Short lines for the global features that are on and available (for every game).
    std::vector<std::string> global_summary() const;

    // ---- Proton ----------------------------------------------------------------------------------
    ProtonChoice proton_for() const;
    // Whether a tool (a presence key: "gamescope", "mangohud", …) can be used where this game
    // runs, inside its launcher's Flatpak or on this computer, and why not (empty when it can).
    bool tool_here(std::string_view tool) const;
    // The game runs inside its launcher's Flatpak.
    bool in_sandbox() const;
    std::string tool_reason(std::string_view tool) const;
    // The tool Valve forces on this Steam game while the user chose none.
    std::optional<ValveDefault> valve_default() const;
    // The tool the game itself chose, which the choice shows selected: for a game in Steam its
    // mapped tool; for a Heroic or Lutris game its own build, absent when it takes the
    // launcher's default (proton_for then names that default).
    std::optional<std::string> chosen_tool() const;
    bool can_change_proton() const;
    // The caller has closed Steam. Throws kestrune::Error.
    void set_proton(const std::optional<std::string>& tool);
    const std::vector<steam::CompatTool>& compat_tools() const;
    // What the game's choice offers: Steam's tools for a game in Steam, the builds Heroic or
    // Lutris offers for one of theirs.
    std::vector<steam::CompatTool> tool_choices() const;
    // The first entry of the choice, the launcher's own default ("Steam default (…)",
    // "Heroic default (…)", "Lutris default (…)").
    std::string default_tool_text() const;
    std::optional<std::string> steam_default_tool() const;
    std::optional<std::string> best_proton() const;
    // The lines naming the switched-on options that need another Proton than the game's.
    std::vector<std::string> proton_warnings(const launch::GameState& state) const;

    // ---- play time, logs, folders ----------------------------------------------------------------
    PlayStats play_stats() const;
    std::optional<fs::path> proton_log() const;
    // The folder Proton Logging sends logs to, and the newest log in it (any game's).
    fs::path proton_log_dir() const;
    std::optional<fs::path> newest_proton_log() const;
    std::optional<fs::path> game_folder() const;

private:
    friend class Service;
    friend class LibraryView;
    GameEditor(Core& core, std::string key);

    // The game as the current library has it. Throws kestrune::Error when the game is no
    // longer in the library.
    const games::Game& current() const;

    Core* core_;
    std::string key_;
    // The snapshot the game was last found in, and the game in it.
    mutable std::shared_ptr<const Library> library_;
    mutable const games::Game* game_ = nullptr;
};

}  // namespace kestrune::service
