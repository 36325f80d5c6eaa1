// Writing a game's settings into its launcher's file, and recording what the global layer added.

#include "kestrune/service/game_saving.h"

#include "kestrune/launch/shell_check.h"

#include "kestrune/service/core.h"
#include "kestrune/service/sandbox.h"

#include "kestrune/base/error.h"
#include "kestrune/base/text.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/launch/launch_files.h"
#include "kestrune/launch/state.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/service/game_reading.h"
#include "kestrune/service/injection.h"
#include "kestrune/service/pending_writes.h"
#include "kestrune/service/stored_file.h"
#include "kestrune/steam/launch_options.h"
#include "kestrune/steam/shortcuts.h"

#include <algorithm>
#include <set>

namespace kestrune::service {

namespace {

using games::Game;
using games::Source;
using launch::GameState;
using launch::Parts;

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool needs_nvapi(std::string_view variable) {
    return contains(heroic::NVAPI_ENV, std::string(variable));
}

// What to record as injected for a game: the layer's tokens, and for a Heroic game whose NVAPI
// switch only the layer's variables turn on, the marker that says so.
std::vector<std::string> recorded_tokens(const Game& game, const GameState& state, const Parts& parts) {
    std::vector<std::string> tokens = parts.injected;
    if (game.source != Source::heroic || contains(state.options, "nvapi")) return tokens;
    const auto own_reason = std::any_of(state.options.begin(), state.options.end(),
                                        [](const std::string& id) { return contains(heroic::NVAPI_USERS, id); });
    std::set<std::string> injected_names;
    for (const auto& token : parts.injected) injected_names.insert(std::string(launch::token_key(token)));
    bool own_variable = false;
    bool layer_variable = false;
    for (const auto& [name, value] : parts.env) {
        if (!needs_nvapi(name)) continue;
        (injected_names.count(name) ? layer_variable : own_variable) = true;
    }
    if (layer_variable && !own_reason && !own_variable) tokens.emplace_back(ADDED_NVAPI);
    return tokens;
}

void remember(Core& core, const Remembered& record) {
    core.settings.set_injected(record.key, record.injected);
    if (record.tuned) core.settings.set_tuned(record.key, *record.tuned);
}

// Writes the parts into the game's launcher file. With `before`, only while the file still
// holds what it held then; otherwise nothing is written and the result is empty. Returns what
// the file holds for the game now, for a Steam or non-Steam game.
std::optional<std::string> write_launcher_file(const Core& core, const Game& game, const Parts& parts,
                                               const GameReading* before) {
    switch (game.source) {
        case Source::steam:
        case Source::shortcut: {
            if (!core.steam_ready()) throw Error("No Steam account was found, so Steam's launch options cannot be saved.");
            launch::launch_files::create_missing(launch::launch_files::needed(parts, folders_for(core, &game)));
            const fs::path& root = *core.homes.steam_root;
            const std::string& user = *core.homes.user_id;
            const std::string text = launch::to_string(parts);
            if (game.source == Source::steam) {
                steam::LaunchOptionsWrite write{{{game.key, text}}, std::nullopt, steam::WriteReport::one_game};
                if (before) write.made_from = std::map<std::string, std::string>{{game.key, before->launch}};
                const auto result = steam::write_launch_options(root, user, write);
                const auto written = result.written.find(game.key);
                if (written == result.written.end()) return std::nullopt;
                return written->second;
            }
            const std::map<std::uint32_t, std::string> change{{game.shortcut_id(), text}};
            if (before) {
                const std::map<std::uint32_t, std::string> read{{game.shortcut_id(), before->launch}};
                if (!steam::shortcuts::set_launch_options_batch(root, user, change, read).empty()) return std::nullopt;
            } else {
                steam::shortcuts::set_launch_options_batch(root, user, change);
            }
            return base::text::trimmed(text);
        }
        case Source::heroic:
        case Source::lutris: {
            std::function<bool()> unchanged;
            if (before && before->stored) unchanged = stored_unchanged(core, game, *before->stored, std::make_shared<const launch::OptionDb>(core.options));
            const auto write = own_file_write(core, game, parts, std::move(unchanged));
            launch::launch_files::create_missing(launch::launch_files::needed(parts, folders_for(core, &game)));
            if (!write()) return std::nullopt;
            return std::string();
        }
    }
    throw Error("Kestrune does not know how to save " + game.name + ".");
}

}  // namespace

GameReading read_reading(const Core& core, const Game& game) {
    GameReading reading;
    if (games::in_steam(game.source)) {
        reading.launch = current_string(core, game);
        reading.state = read_stored(core, game, &reading.launch);
    } else {
        launch::Stored stored;
        reading.state = read_stored(core, game, nullptr, nullptr, nullptr, &stored);
        reading.stored = std::move(stored);
    }
    return reading;
}

SaveOutcome save_state(Core& core, const Game& game, const GameState& state, const GameReading* before) {
    // Steam hands the string to sh, which cannot run text it cannot read: the game would not
    // start. (Heroic and Lutris keep the arguments as words and quote them themselves.)
    if (games::in_steam(game.source)) {
        if (const std::string problem = launch::state_text_problem(state); !problem.empty()) throw Error(problem);
    }
    // An earlier save cut short is settled first, so this one starts from what the file holds.
    settle_pending(core);
    const auto layer = layer_for_game(core, game);
    const Parts parts = parts_for(core, game, state, layer);
    Remembered record = record_for(game, state, parts);
    note_added_keys(core, game, parts, record);
    // Recorded before the launcher file is touched: when the settings cannot be saved, the
    // save fails here and the launcher file stays as it was.
    // Kestrune's own files first, as the write would make them, so a failure there changes nothing.
    if (games::in_steam(game.source) && !core.steam_ready()) {
        throw Error("No Steam account was found, so Steam's launch options cannot be saved.");
    }
    launch::launch_files::create_missing(launch::launch_files::needed(parts));
    settings::PendingWrite pending{game.key, core.settings.injected_for(game.key), record.injected, std::nullopt, std::nullopt};
    if (games::in_steam(game.source)) pending.launch = launch::to_string(parts);
    if (const auto file = launcher_file(core, game)) pending.file = file->string();
    record_pending(core, {pending});
    std::optional<std::string> written;
    try {
        written = write_launcher_file(core, game, parts, before);
    } catch (...) {
        settle_pending(core);  // most failures leave the old file: it says so
        throw;
    }
    SaveOutcome outcome;
    if (!written) {
        // Nothing was written (the file changed meanwhile): the old record stands.
        core.settings.set_injected(game.key, pending.before);
        core.settings.save();
        return outcome;
    }
    remember(core, record);
    core.settings.save();
    outcome.written = true;
    outcome.preview = compose_for(core, game, state, layer);
    // What the file holds now, without reading Steam's file again: the string just written,
    // read with the tokens just recorded.
    if (games::in_steam(game.source)) {
        outcome.now.launch = *written;
        outcome.now.state = read_stored(core, game, &outcome.now.launch);
    } else {
        outcome.now = read_reading(core, game);
    }
    return outcome;
}

std::function<std::optional<bool>()> own_file_write(const Core& core, const Game& game, const Parts& parts,
                                                    std::function<bool()> unchanged) {
    if (game.source == Source::heroic) {
        if (!core.homes.heroic_root) throw Error("Heroic was not found, so " + game.name + " cannot be saved.");
        return [root = *core.homes.heroic_root, app = game.ref_text("app_name"), parts,
                unchanged = std::move(unchanged), added = added_keys(core.settings.injected_for(game.key))] {
            return heroic::write(root, app, parts, unchanged, added);
        };
    }
    if (game.source == Source::lutris) {
        if (!core.homes.lutris) throw Error("Lutris was not found, so " + game.name + " cannot be saved.");
        return [install = *core.homes.lutris, row = *game.ref, parts, gamemode = core.env.which("gamemoderun").has_value(),
                unchanged = std::move(unchanged)] { return lutris::write(install, row, parts, gamemode, unchanged); };
    }
    throw Error(game.name + " keeps its settings in Steam's files.");
}

// The game's file is read again just as `read_stored` read it, with the tokens recorded as
// injected then, and compared as the launcher's record, before it is made into a state: what
// Kestrune does not read can change without making the parts wrong, since the writers keep it.
std::function<bool()> stored_unchanged(const Core& core, const Game& game, launch::Stored planned,
                                       std::shared_ptr<const launch::OptionDb> options) {
    const heroic::KnownWrapper wrapper = [options = std::move(options)](std::string_view word) { return options->known_wrapper(word); };
    if (game.source == Source::heroic && core.homes.heroic_root) {
        return [root = *core.homes.heroic_root, app = game.ref_text("app_name"), wrapper,
                injected = core.settings.injected_for(game.key), planned = std::move(planned)] {
            return heroic::read(root, app, wrapper, injected).stored == planned;
        };
    }
    if (game.source == Source::lutris && core.homes.lutris) {
        return [install = *core.homes.lutris, row = *game.ref, wrapper, gamemode = core.env.which("gamemoderun").has_value(),
                planned = std::move(planned)] { return lutris::read(install, row, wrapper, gamemode) == planned; };
    }
    return {};
}

Remembered record_for(const Game& game, const GameState& state, const Parts& parts) {
    Remembered record{game.key, recorded_tokens(game, state, parts), std::nullopt};
    // Steam's launch strings are read directly; only the other launchers need the list.
    if (!games::in_steam(game.source)) record.tuned = has_own_settings(state, true);
    return record;
}

void note_added_keys(const Core& core, const Game& game, const Parts& parts, Remembered& record) {
    if (game.source != Source::heroic || !core.homes.heroic_root) return;
    const auto keys = heroic::created_keys_after(*core.homes.heroic_root, game.ref_text("app_name"), parts,
                                                 added_keys(core.settings.injected_for(game.key)));
    for (const auto& key : keys) record.injected.push_back(std::string(ADDED_KEY) + key);
}

}  // namespace kestrune::service
