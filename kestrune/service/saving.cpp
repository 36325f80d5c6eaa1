// Reading a game from its launcher, previewing, saving, and applying the global features to
// every game. The launcher's file is always written first; only what really reached a file is
// recorded as injected, so a later read removes exactly what the global layer added.

#include "kestrune/service/app.h"

#include "kestrune/service/injection.h"
#include "kestrune/base/error.h"
#include "kestrune/base/file_lock.h"
#include "kestrune/base/files.h"
#include "kestrune/steam/keyvalues.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/launch/state.h"
#include "kestrune/steam/shortcuts.h"
#include "kestrune/steam/steam.h"
#include "kestrune/steam/launch_options.h"
#include "kestrune/base/text.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace kestrune::app {

namespace {

using games::Game;
using launch::GameState;
using launch::Parts;

using games::Source;

bool blank(std::string_view value) { return text::trim(value).empty(); }

bool in_steam(const Game& game) { return games::in_steam(game.source); }

std::string passthrough_text(const GameState& state, const char* key) {
    if (!state.passthrough || !state.passthrough->is_object()) return {};
    const auto found = state.passthrough->find(key);
    return found != state.passthrough->end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool passthrough_true(const GameState& state, const char* key) {
    if (!state.passthrough || !state.passthrough->is_object()) return false;
    const auto found = state.passthrough->find(key);
    return found != state.passthrough->end() && found->is_boolean() && found->get<bool>();
}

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

std::string failure_report(int changed, const std::vector<std::string>& lines) {
    std::string text = std::to_string(changed) + " games updated, but these could not be saved:";
    for (size_t i = 0; i < lines.size() && i < 8; ++i) text += "\n" + lines[i];
    return text;
}

std::string changed_meanwhile(const std::string& name) {
    return name + ": its settings were changed elsewhere while the global features were being applied, so they "
                  "were left as they are; apply again to include it.";
}

const std::string& no_string() {
    static const std::string empty;
    return empty;
}

}  // namespace

bool has_own_settings(const GameState& state, bool count_arguments) {
    return !state.options.empty() || !state.values.empty() || state.gamescope || !state.extra_pre.empty() ||
           (count_arguments && !state.extra_post.empty());
}

std::map<std::string, std::string> Kestrune::all_launch_options() const {
    if (!steam_ready()) return {};
    // The file is read afresh every time; only parsing it again is spared when its bytes are
    // the ones read last time. (Parsing a long-lived account's file costs milliseconds, and
    // the game page asks for one string at a time.)
    const fs::path& steam_root = *homes_.steam_root;
    const std::string& user_id = *homes_.user_id;
    const auto bytes = files::read_file(steam::get_localconfig_path(steam_root, user_id));
    if (bytes && launch_strings_ && launch_strings_->bytes == *bytes) return launch_strings_->strings;
    launch_strings_.reset();
    if (!bytes) return steam::get_all_launch_options(steam_root, user_id);
    try {
        const keyvalues::Block tree = keyvalues::read_text(*bytes);
        const auto [apps, why] = steam::find_apps_node(tree);
        if (!apps) return steam::get_all_launch_options(steam_root, user_id);  // says why
        std::map<std::string, std::string> strings;
        for (const auto& entry : *apps) {
            if (!entry.value.is_block()) continue;
            std::string text = steam::ci_get_text(&entry.value, "LaunchOptions");
            if (!text.empty()) strings.emplace(entry.key, std::move(text));
        }
        launch_strings_ = LaunchStrings{*bytes, strings};
        return strings;
    } catch (const std::exception&) {
        return steam::get_all_launch_options(steam_root, user_id);  // says why
    }
}

std::map<std::uint32_t, std::string> Kestrune::shortcut_strings() const {
    std::map<std::uint32_t, std::string> out;
    if (!steam_ready()) return out;
    for (auto& shortcut : shortcuts::list_shortcuts(*homes_.steam_root, *homes_.user_id)) {
        out[shortcut.appid] = std::move(shortcut.launch_options);
    }
    return out;
}

std::string Kestrune::current_string(std::string_view key) const {
    const auto lib = library();
    const Game* game = lib->find(key);
    if (!game) return {};
    if (game->source == Source::steam) {
        const auto strings = all_launch_options();
        const auto found = strings.find(game->key);
        return found == strings.end() ? std::string() : found->second;
    }
    if (game->source == Source::shortcut) {
        const auto strings = shortcut_strings();
        const auto found = strings.find(game->shortcut_id());
        return found == strings.end() ? std::string() : found->second;
    }
    return {};
}

std::set<std::string> Kestrune::tuned_ids() const {
    std::set<std::string> out;
    for (const auto& [app_id, text] : all_launch_options()) {
        if (blank(text)) continue;
        if (has_own_settings(launch::parse(text, options(), settings_.injected_for(app_id)), true)) out.insert(app_id);
    }
    for (const auto& [id, text] : shortcut_strings()) {
        if (blank(text)) continue;
        const std::string key = "shortcut:" + std::to_string(id);
        if (has_own_settings(launch::parse(text, options(), settings_.injected_for(key)), false)) out.insert(key);
    }
    const auto lib = library();
    for (auto& key : settings_.tuned()) {
        if (lib->find(key)) out.insert(std::move(key));
    }
    return out;
}

GameState Kestrune::read_stored(const Game& game, const std::string* steam_string, const Json* copy,
                                const std::vector<std::string>* taken_out, launch::Stored* stored_out) const {
    const auto injected = taken_out ? *taken_out : settings_.injected_for(game.key);
    const auto wrapper = [this](std::string_view word) { return known_wrapper(word); };
    GameState state;
    switch (game.source) {
        case Source::steam:
        case Source::shortcut:
            state = launch::parse(steam_string ? *steam_string : no_string(), options(), injected);
            break;
        case Source::heroic: {
            if (!homes_.heroic_root) throw Error("Heroic was not found, so " + game.name + " cannot be read.");
            const auto read = heroic::read(*homes_.heroic_root, game.ref_text("app_name"), wrapper, injected, copy);
            state = launch::from_stored(read.stored, options(), injected);
            if (stored_out) *stored_out = read.stored;
            if (contains(injected, ADDED_NVAPI)) std::erase(state.options, std::string("nvapi"));
            break;
        }
        case Source::lutris: {
            if (!homes_.lutris) throw Error("Lutris was not found, so " + game.name + " cannot be read.");
            const auto stored = lutris::read(*homes_.lutris, game.ref, wrapper, env_.which("gamemoderun").has_value(), copy);
            state = launch::from_stored(stored, options(), injected);
            if (stored_out) *stored_out = stored;
            break;
        }
    }
    read_card_choice(state);
    return state;
}

// A card the launcher itself was told to use becomes the game's card choice.
void Kestrune::read_card_choice(GameState& state) const {
    const Machine& machine = *machine_;
    if (state.values.gpu || !machine.hybrid()) return;
    const std::string card_name = passthrough_text(state, "gpu_card");
    const auto card = std::find_if(machine.gpus.begin(), machine.gpus.end(),
                                   [&](const auto& c) { return !card_name.empty() && c.card == card_name; });
    if (card != machine.gpus.end()) {
        state.values.gpu = Machine::gpu_target(*card);
    } else if (passthrough_true(state, "nvidia_prime")) {
        const auto roles = machine.gpu_roles();
        if (const auto performance = roles.find("performance"); performance != roles.end()) state.values.gpu = performance->second.target;
    }
}

GameState Kestrune::read_game(std::string_view key) const {
    const auto lib = library();
    const Game* game = lib->find(key);
    if (!game) no_such_game(key);
    if (in_steam(*game)) {
        const std::string text = current_string(key);
        return read_stored(*game, &text);
    }
    return read_stored(*game, nullptr);
}

// A game that chose its own card, as a value or in Lutris's own card setting, takes none of
// the global layer's card variables: DRI_PRIME and the NVIDIA offload set are one choice.
bool Kestrune::card_choice_stored(const Game& game, const GameState& state) const {
    if (state.values.gpu && !state.values.gpu->empty()) return true;
    return game.source == Source::lutris && !passthrough_text(state, "gpu_card").empty();
}

Parts Kestrune::parts_for(const Game& game, const GameState& state, const std::optional<global_features::Layer>& layer) const {
    std::optional<global_features::Layer> effective = layer;
    if (effective && card_choice_stored(game, state)) effective = global_features::without_card_choice(std::move(*effective));
    const global_features::Layer* layer_ptr = effective ? &*effective : nullptr;
    const auto native = native_capable(game.key);

    if (game.source == Source::lutris && machine_->hybrid()) {
        // Lutris keeps the card choice in its own setting instead of variables.
        GameState copy = state;
        copy.values.gpu.reset();
        Parts parts = launch::assemble(copy, options(), layer_ptr, native);
        Json passthrough = parts.passthrough && parts.passthrough->is_object() ? *parts.passthrough : Json::object();
        const auto card = state.values.gpu ? machine_->card_for_target(*state.values.gpu) : std::nullopt;
        passthrough["gpu_card"] = card ? card->card : std::string();
        parts.passthrough = std::move(passthrough);
        return parts;
    }
    Parts parts = launch::assemble(state, options(), layer_ptr, native);
    if (game.source == Source::heroic && machine_->hybrid()) {
        // The card choice is written as variables, so Heroic's own PRIME switch goes off.
        Json passthrough = parts.passthrough && parts.passthrough->is_object() ? *parts.passthrough : Json::object();
        passthrough["nvidia_prime"] = false;
        parts.passthrough = std::move(passthrough);
    }
    return parts;
}

std::string Kestrune::compose_for(const Game& game, const GameState& state,
                                  const std::optional<global_features::Layer>& layer) const {
    std::optional<global_features::Layer> effective = layer;
    if (effective && card_choice_stored(game, state)) effective = global_features::without_card_choice(std::move(*effective));
    return launch::compose(state, options(), effective ? &*effective : nullptr).launch;
}

std::string Kestrune::preview(std::string_view key, const GameState& state) const {
    const auto lib = library();
    const Game* game = lib->find(key);
    const auto layer = layer_for(key);
    if (!game) return launch::compose(state, options(), layer ? &*layer : nullptr).launch;
    return compose_for(*game, state, layer);
}

bool Kestrune::write_launcher_file(const Game& game, const Parts& parts) const {
    switch (game.source) {
        case Source::steam:
        case Source::shortcut:
            if (!steam_ready()) throw Error("No Steam account was found, so Steam's launch options cannot be saved.");
            if (game.source == Source::steam) {
                steam::set_launch_options(*homes_.steam_root, *homes_.user_id, game.key, launch::to_string(parts));
            } else {
                shortcuts::set_launch_options_batch(*homes_.steam_root, *homes_.user_id,
                                                    {{game.shortcut_id(), launch::to_string(parts)}});
            }
            return true;
        case Source::heroic:
        case Source::lutris:
            return own_file_write(game, parts)().value_or(false);
    }
    throw Error("Kestrune does not know how to save " + game.name + ".");
}

std::function<std::optional<bool>()> Kestrune::own_file_write(const Game& game, const Parts& parts,
                                                              std::function<bool()> unchanged) const {
    if (game.source == Source::heroic) {
        if (!homes_.heroic_root) throw Error("Heroic was not found, so " + game.name + " cannot be saved.");
        return [root = *homes_.heroic_root, app = game.ref_text("app_name"), parts,
                unchanged = std::move(unchanged)] { return heroic::write(root, app, parts, unchanged); };
    }
    if (game.source == Source::lutris) {
        if (!homes_.lutris) throw Error("Lutris was not found, so " + game.name + " cannot be saved.");
        return [install = *homes_.lutris, row = game.ref, parts, gamemode = env_.which("gamemoderun").has_value(),
                unchanged = std::move(unchanged)] { return lutris::write(install, row, parts, gamemode, unchanged); };
    }
    throw Error(game.name + " keeps its settings in Steam's files.");
}

// The game's file is read again just as `read_stored` read it, with the tokens recorded as
// injected then, and compared as the launcher's record, before it is made into a state: what
// Kestrune does not read can change without making the parts wrong, since the writers keep it.
std::function<bool()> Kestrune::stored_unchanged(const Game& game, launch::Stored planned,
                                                 std::shared_ptr<const launch::OptionDb> options) const {
    const heroic::KnownWrapper wrapper = [options = std::move(options)](std::string_view word) { return options->known_wrapper(word); };
    if (game.source == Source::heroic && homes_.heroic_root) {
        return [root = *homes_.heroic_root, app = game.ref_text("app_name"), wrapper,
                injected = settings_.injected_for(game.key), planned = std::move(planned)] {
            return heroic::read(root, app, wrapper, injected).stored == planned;
        };
    }
    if (game.source == Source::lutris && homes_.lutris) {
        return [install = *homes_.lutris, row = game.ref, wrapper, gamemode = env_.which("gamemoderun").has_value(),
                planned = std::move(planned)] { return lutris::read(install, row, wrapper, gamemode) == planned; };
    }
    return {};
}

Kestrune::Remembered Kestrune::record_for(const Game& game, const GameState& state, const Parts& parts) {
    Remembered record{game.key, recorded_tokens(game, state, parts), std::nullopt};
    // Steam's launch strings are read directly; only the other launchers need the list.
    if (!in_steam(game)) record.tuned = has_own_settings(state, true);
    return record;
}

void Kestrune::remember(const Remembered& record) {
    settings_.set_injected(record.key, record.injected);
    if (record.tuned) settings_.set_tuned(record.key, *record.tuned);
}

std::string Kestrune::save_game(std::string_view key, const GameState& state) {
    const auto lib = library();
    const Game* game = lib->find(key);
    if (!game) no_such_game(key);
    const auto layer = layer_for(key);
    const Parts parts = parts_for(*game, state, layer);
    write_launcher_file(*game, parts);
    remember(record_for(*game, state, parts));
    settings_.save();
    return compose_for(*game, state, layer);
}

// ---- applying the global features to every game ----------------------------------------------------

// What one apply-to-all collects: the games to go through and how far it got, the Heroic and
// Lutris files to write, Steam's strings queued for the two batch writes, the records to keep
// once each file is written, and the failures. The writes need nothing but what is copied in
// here, so they may run away from the service's thread.
struct Kestrune::ApplyRun {
    // A Heroic or Lutris game's own file.
    struct OwnFile {
        size_t index;  // in the library's list
        std::string name;
        std::function<std::optional<bool>()> write;
        Remembered record;
        bool written = false;
        bool changed = false;
    };
    // A Steam game or shortcut queued in its batch, with its record kept until the batch is
    // written.
    struct Queued {
        size_t index;  // in the library's list
        std::string name;
        Remembered record;
    };

    std::shared_ptr<const Library> lib;
    global_features::Layer global;
    bool steam_ok = false;
    size_t next = 0;  // the next game of `lib` to go through
    fs::path steam_root;
    std::string user_id;
    std::shared_ptr<const launch::OptionDb> options;  // for reading games again while writing

    std::map<std::string, std::string> steam_strings;         // as read, by app id
    std::map<std::uint32_t, std::string> shortcut_strings;    // as read, by shortcut id
    std::vector<OwnFile> own_files;
    std::map<std::string, std::string> steam_batch;
    std::map<std::uint32_t, std::string> shortcut_batch;
    std::map<std::string, Queued> steam_waiting;       // by app id
    std::map<std::uint32_t, Queued> shortcut_waiting;  // by shortcut id
    // Games of the batches whose string another writer changed after it was read here; they
    // were left as that writer wrote them.
    std::vector<std::string> steam_left;
    std::vector<std::uint32_t> shortcuts_left;
    bool any_left = false;  // some game, of a batch or with its own file, was left so
    std::vector<Remembered> unchanged;  // Steam games whose file already holds what they need
    bool steam_written = false;
    bool shortcuts_written = false;
    std::atomic<int> files_done{0};  // files written or given up on, read from any thread
    int changed = 0;
    std::vector<std::pair<size_t, std::string>> failures;  // one line per game, by its place in the list
    std::vector<std::string> batch_failures;               // one line per batch

    const std::string& current(const Game& game) const {
        if (game.source == Source::steam) {
            if (const auto found = steam_strings.find(game.key); found != steam_strings.end()) return found->second;
        } else if (game.source == Source::shortcut) {
            if (const auto found = shortcut_strings.find(game.shortcut_id()); found != shortcut_strings.end()) return found->second;
        }
        return no_string();
    }
};

// Every launcher file is rewritten under its own lock, re-read there, with only the games of the
// run changed in it, so another window's or kestrunectl's save of another game meanwhile stays.
int Kestrune::apply_global_to_all() {
    const auto run = begin_global_apply();
    while (!plan_global_apply(*run, std::chrono::steady_clock::time_point::max())) {
    }
    write_global_files(*run);
    return finish_global_apply(*run);
}

// Reads Steam's strings once and takes the layer and the library as they are now.
std::unique_ptr<Kestrune::ApplyRun> Kestrune::begin_global_apply() {
    auto run = std::make_unique<ApplyRun>();
    run->lib = library();
    run->global = global_layer();
    run->steam_ok = steam_ready();
    if (run->steam_ok) {
        run->steam_root = *homes_.steam_root;
        run->user_id = *homes_.user_id;
    }
    run->options = std::make_shared<const launch::OptionDb>(options());
    run->steam_strings = all_launch_options();
    run->shortcut_strings = shortcut_strings();
    return run;
}

// Reads games and makes their parts with the layer until `deadline` has passed (at least one
// game each call); true once every game has been gone through. Nothing is written yet.
bool Kestrune::plan_global_apply(ApplyRun& run, std::chrono::steady_clock::time_point deadline) {
    const auto& list = run.lib->list;
    while (run.next < list.size()) {
        const Game& game = list[run.next++];
        // Without a Steam account there is no file to write Steam's games into.
        if (!(in_steam(game) && !run.steam_ok)) {
            try {
                plan_game(game, run.global, run);
            } catch (const std::exception& error) {
                run.failures.emplace_back(run.next - 1, game.name + ": " + error.what());
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    return run.next >= list.size();
}

// Works out a Steam or non-Steam game's new string from the one read and queues it in its
// batch when it changes.
void Kestrune::plan_game(const Game& game, const global_features::Layer& global, ApplyRun& run) {
    const std::string& current = run.current(game);
    launch::Stored stored;
    const GameState state = read_stored(game, &current, nullptr, nullptr, &stored);
    const Parts parts = parts_for(game, state, layer_for_game(&game, global));
    Remembered record = record_for(game, state, parts);
    if (!in_steam(game)) {
        auto write = own_file_write(game, parts, stored_unchanged(game, std::move(stored), run.options));
        run.own_files.push_back({run.next - 1, game.name, std::move(write), std::move(record)});
        return;
    }
    std::string text = launch::to_string(parts);
    // The user's own text stays as written; only the layer's tokens change.
    if (auto edited = reinject(current, settings_.injected_for(game.key), text, parts.injected, options())) {
        text = std::move(edited->launch);
        record.injected = std::move(edited->injected);
    }
    if (text == current || launch::split_tokens(text) == launch::split_tokens(current)) {
        run.unchanged.push_back(std::move(record));  // the file already holds exactly this
    } else if (game.source == Source::steam) {
        run.steam_batch[game.key] = std::move(text);
        run.steam_waiting[game.key] = {run.next - 1, game.name, std::move(record)};
    } else {
        run.shortcut_batch[game.shortcut_id()] = std::move(text);
        run.shortcut_waiting[game.shortcut_id()] = {run.next - 1, game.name, std::move(record)};
    }
}

// Writes the Heroic and Lutris games' files one by one, then Steam's two files in one go each,
// and nothing else; the records wait for `finish_global_apply`. A file that cannot be written
// is left as it was and reported with the other failures. Every game's new settings were made
// from what was read while planning; a game that another window or kestrunectl saved since
// is left as that save wrote it, so that neither change is lost, and reported.
void Kestrune::write_global_files(ApplyRun& run) {
    for (auto& file : run.own_files) {
        try {
            if (const auto changed = file.write()) {
                file.changed = *changed;
                file.written = true;
            } else {
                run.failures.emplace_back(file.index, changed_meanwhile(file.name));
                run.any_left = true;
            }
        } catch (const std::exception& error) {
            run.failures.emplace_back(file.index, file.name + ": " + error.what());
        }
        ++run.files_done;
    }
    const auto write_batch = [&](auto&& write, size_t size, bool& written, const std::string& what) {
        if (size == 0) return;
        try {
            write();
            written = true;
        } catch (const std::exception& error) {
            run.batch_failures.push_back(what + " (" + std::to_string(size) + "): " + error.what());
        }
        ++run.files_done;
    };
    write_batch(
        [&] {
            run.steam_left = steam::set_launch_options_batch(run.steam_root, run.user_id, run.steam_batch, run.steam_strings);
        },
        run.steam_batch.size(), run.steam_written, "Steam games");
    write_batch(
        [&] {
            run.shortcuts_left =
                shortcuts::set_launch_options_batch(run.steam_root, run.user_id, run.shortcut_batch, run.shortcut_strings);
        },
        run.shortcut_batch.size(), run.shortcuts_written, "Non-Steam games");
}

// Records what each written file holds, records the choices as applied when every batch was
// written and no game was left for having changed meanwhile, saves the settings, and reports
// the failures after the number of games updated. What was written elsewhere is recorded and
// saved even when a batch failed.
int Kestrune::finish_global_apply(ApplyRun& run) {
    std::vector<Remembered> records = std::move(run.unchanged);
    for (auto& file : run.own_files) {
        if (!file.written) continue;
        records.push_back(std::move(file.record));
        if (file.changed) ++run.changed;
    }
    // A game the batch left because it had changed since it was read keeps the record of the
    // save that changed it.
    const auto keep = [&](bool written, auto& waiting, const auto& left) {
        if (!written) return;
        for (const auto& id : left) {
            const auto found = waiting.find(id);
            if (found == waiting.end()) continue;
            run.failures.emplace_back(found->second.index, changed_meanwhile(found->second.name));
            waiting.erase(found);
            run.any_left = true;
        }
        // In the library's order, as the games were planned, so new records are stored in it.
        std::vector<ApplyRun::Queued*> kept;
        for (auto& [id, queued] : waiting) kept.push_back(&queued);
        std::sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) { return a->index < b->index; });
        for (auto* queued : kept) records.push_back(std::move(queued->record));
        run.changed += static_cast<int>(kept.size());
    };
    keep(run.steam_written, run.steam_waiting, run.steam_left);
    keep(run.shortcuts_written, run.shortcut_waiting, run.shortcuts_left);
    settings_.record_games(records);
    // A game left because it changed meanwhile lacks the choices; with them recorded as applied
    // the window would offer no apply that could include it.
    if (run.batch_failures.empty() && !run.any_left) settings_.mark_global_applied();
    settings_.save();
    if (!run.batch_failures.empty() || !run.failures.empty()) {
        std::vector<std::string> lines = std::move(run.batch_failures);
        std::stable_sort(run.failures.begin(), run.failures.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [index, line] : run.failures) lines.push_back(std::move(line));
        throw Error(failure_report(run.changed, lines));
    }
    return run.changed;
}

// ---- the same apply in steps ---------------------------------------------------------------------------

struct GlobalApply::Run {
    std::unique_ptr<Kestrune::ApplyRun> run;
    bool planned = false;
    bool written = false;
};

GlobalApply::GlobalApply(Kestrune& service) : service_(&service), run_(std::make_unique<Run>()) {
    run_->run = service.begin_global_apply();
}

GlobalApply::GlobalApply(GlobalApply&&) noexcept = default;
GlobalApply& GlobalApply::operator=(GlobalApply&&) noexcept = default;
GlobalApply::~GlobalApply() = default;

int GlobalApply::total() const { return static_cast<int>(run_->run->lib->list.size()); }

int GlobalApply::done() const { return static_cast<int>(run_->run->next); }

int GlobalApply::files() const {
    const auto& run = *run_->run;
    return static_cast<int>(run.own_files.size()) + (run.steam_batch.empty() ? 0 : 1) + (run.shortcut_batch.empty() ? 0 : 1);
}

int GlobalApply::files_done() const { return run_->run->files_done.load(); }

bool GlobalApply::step(std::chrono::steady_clock::time_point deadline) {
    if (!run_->planned) run_->planned = service_->plan_global_apply(*run_->run, deadline);
    return run_->planned;
}

void GlobalApply::write_files() {
    if (run_->written) return;
    while (!step(std::chrono::steady_clock::time_point::max())) {
    }
    Kestrune::write_global_files(*run_->run);
    run_->written = true;
}

int GlobalApply::finish() {
    write_files();
    return service_->finish_global_apply(*run_->run);
}

std::vector<std::string> Kestrune::needs_closing(const std::optional<std::vector<std::string>>& keys) const {
    const auto lib = library();
    bool steam = false;
    bool heroic = false;
    const auto note = [&](const Game& game) {
        steam = steam || in_steam(game);
        heroic = heroic || game.source == Source::heroic;
    };
    if (keys) {
        for (const auto& key : *keys) {
            if (const Game* game = lib->find(key)) note(*game);
        }
    } else {
        for (const auto& game : lib->list) note(game);
    }
    std::vector<std::string> out;
    if (steam) out.emplace_back("steam");
    if (heroic) out.emplace_back("heroic");
    return out;
}

std::string Kestrune::launch_url(std::string_view key) const {
    const auto lib = library();
    const Game* game = lib->find(key);
    if (!game) return {};
    switch (game->source) {
        case Source::steam:
            return "steam://rungameid/" + game->key;
        case Source::shortcut:
            return "steam://rungameid/" + std::to_string(shortcuts::game_id(game->shortcut_id()));
        case Source::heroic:
            return heroic::launch_url(game->ref_text("runner"), game->ref_text("app_name"));
        case Source::lutris: {
            const auto id = game->ref.find("id");
            return lutris::launch_url(id != game->ref.end() && id->is_number_integer() ? id->get<std::int64_t>() : 0);
        }
    }
    return {};
}

}  // namespace kestrune::app
