// Reading a game's stored settings into a state, and composing a state with the game's layer
// into what a save writes.

#include "kestrune/service/game_reading.h"

#include "kestrune/service/core.h"

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/text.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/launch/argument_order.h"
#include "kestrune/launch/options.h"
#include "kestrune/launch/state.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/service/availability.h"
#include "kestrune/service/global.h"
#include "kestrune/service/injection.h"
#include "kestrune/service/proton_choice.h"
#include "kestrune/service/sandbox.h"
#include "kestrune/steam/keyvalues.h"
#include "kestrune/steam/launch_options.h"
#include "kestrune/steam/shortcuts.h"
#include "kestrune/steam/steam.h"

#include <algorithm>
#include <exception>
#include <map>
#include <tuple>

namespace kestrune::service {

namespace {

using games::Game;
using games::Source;
using launch::GameState;
using launch::Parts;

bool blank(std::string_view value) { return base::text::trim(value).empty(); }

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

const std::string& no_string() {
    static const std::string empty;
    return empty;
}

// A card the launcher itself was told to use becomes the game's card choice.
void read_card_choice(const Machine& machine, GameState& state) {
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

// A game that chose its own card, as a value or in Lutris's own card setting, takes none of
// the global layer's card variables: DRI_PRIME and the NVIDIA offload set are one choice.
bool card_choice_stored(const Game& game, const GameState& state) {
    if (state.values.gpu && !state.values.gpu->empty()) return true;
    return game.source == Source::lutris && !passthrough_text(state, "gpu_card").empty();
}

// Whether the launcher runs the game on the host, where the `mangohud` wrapper found on PATH is
// the one it will run. Inside a Flatpak Heroic or Lutris the wrapper may be missing, and Heroic
// refuses to start a game whose wrapper is missing; Steam's Flatpak puts MangoHud's extension
// on its own PATH.
bool overlay_wrapper_runs(const Core& core, const Game& game) {
    if (in_steam(game)) return true;
    if (sandbox_for(core, &game)) return false;
    if (game.source == Source::heroic) return core.homes.heroic_root && !heroic::is_flatpak_root(*core.homes.heroic_root);
    if (game.source == Source::lutris) {
        if (!core.homes.lutris) return false;
        const fs::path& dir = core.homes.lutris->config_dir;
        return dir.string().find("/.var/app/") == std::string::npos;
    }
    return false;
}

launch::global_features::Layer layer_for_runtime(const Core& core, const launch::global_features::Layer& layer, const games::Game* game) {
    if (!game) return layer;
    // Proton reads every variable; plain Wine reads the DXVK and VKD3D variables but not
    // Proton's; a native game reads neither. Wrapper words work for every game.
    launch::global_features::Layer kept;
    kept.prefixes = layer.prefixes;
    for (const auto& entry : layer.env) {
        if (launch::runs_with(launch::env_needs(entry.first), game->runtime)) kept.env.push_back(entry);
    }
    // MANGOHUD=1 switches on MangoHud's Vulkan layer only. A native game may draw with OpenGL,
    // which the overlay reaches through the library its wrapper preloads; the launcher runs the
    // wrapper for it (Heroic and Lutris as one of their wrapper words). Games under Proton or
    // Wine draw through Vulkan, DXVK and VKD3D.
    const bool overlay = std::any_of(kept.env.begin(), kept.env.end(), [](const auto& e) { return e.first == "MANGOHUD" && e.second == "1"; });
    if (overlay && game->runtime == launch::Runtime::native && overlay_wrapper_runs(core, *game) &&
        std::find(kept.prefixes.begin(), kept.prefixes.end(), "mangohud") == kept.prefixes.end()) {
        kept.prefixes.emplace_back("mangohud");
    }
    return kept;
}

// Heroic's and Lutris's arguments are one text the user may have ordered by hand: the words of
// Kestrune's options stay where that text had them (Steam's launch string is written whole).
void keep_argument_order(const Core& core, const Game& game, const GameState& state, Parts& parts) {
    const auto wrapper = [&core](std::string_view word) { return core.options.known_wrapper(word); };
    if (game.source == Source::heroic && core.homes.heroic_root) {
        const auto read = heroic::read(*core.homes.heroic_root, game.ref_text("app_name"), wrapper);
        launch::keep_stored_argument_order(parts, state, read.stored.post);
    } else if (game.source == Source::lutris && core.homes.lutris) {
        const auto stored = lutris::read(*core.homes.lutris, *game.ref, wrapper, core.env.which("gamemoderun").has_value());
        launch::keep_stored_argument_order(parts, state, stored.post);
    }
}

// The state with its gamescope flags in the form the installed gamescope accepts.
GameState for_this_gamescope(const Core& core, GameState state) {
    launch::fit_gamescope(state.gamescope, core.machine->gamescope);
    return state;
}

// A card choice in the DRI_PRIME form the installed Mesa reads, in what is written and in the
// record of what the global layer added, so a later read still finds it.
void for_this_mesa(const Machine& machine, Parts& parts) {
    if (!machine.hybrid()) return;
    for (auto& [name, value] : parts.env) {
        if (name != launch::values::DRI_PRIME || !value.ends_with('!')) continue;
        const std::string ids = value.substr(0, value.size() - 1);
        const std::string fitted = machine.dri_prime_for(ids);
        if (fitted.empty() || fitted == value) continue;
        const std::string before = name + "=" + value;
        std::replace(parts.injected.begin(), parts.injected.end(), before, name + "=" + fitted);
        value = fitted;
    }
}

// Where a game's own files (its sharpening level's CAS file) go: inside a launcher's Flatpak, the
// folder of its own that the sandbox reads at the same path; else Kestrune's configuration folder.
fs::path files_dir_for(const Core& core, const Game& game) {
    const Sandbox* sandbox = sandbox_for(core, &game);
    return sandbox ? sandbox->own_files : fs::path();
}

// A DRI_PRIME bus-address tag of one of the cards is the game's card choice, as "vvvv:dddd" is.
void read_card_tag(const Machine& machine, GameState& state) {
    if (!machine.hybrid()) return;
    const size_t count = launch::assignment_count(state.extra_pre);
    for (size_t i = 0; i < count; ++i) {
        const std::string& token = state.extra_pre[i];
        if (launch::token_key(token) != launch::values::DRI_PRIME) continue;
        const std::string ids = machine.ids_for_dri_prime_tag(launch::unquote(launch::value_of(token)));
        if (ids.empty() || state.values.gpu) return;
        state.values.gpu = ids;
        state.extra_pre.erase(state.extra_pre.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}


// The parts of a state a user sets: what decides whether a game has settings of its own.
bool same_own_settings(const GameState& a, const GameState& b) {
    const auto sorted = [](std::vector<std::string> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    return sorted(a.options) == sorted(b.options) && a.values == b.values && a.gamescope == b.gamescope &&
           a.extra_pre == b.extra_pre && a.extra_post == b.extra_post;
}

// What a Heroic or Lutris game gets with an empty object of its own (Heroic's built-in values and
// global defaults; Lutris's runner and system files), read once per launcher, runner and set of
// tokens to take out for one pass over the library: it depends on nothing else of the game.
class LauncherDefaults {
public:
    explicit LauncherDefaults(const Core& core) : core_(core) {}
    const GameState& of(const Game& game) {
        const std::string runner = game.source == Source::lutris ? game.ref_text("runner") : std::string();
        Key key{game.source, runner, core_.settings.injected_for(game.key)};
        auto found = states_.find(key);
        if (found != states_.end()) return found->second;
        const Json nothing = Json::object();
        return states_.emplace(std::move(key), read_stored(core_, game, nullptr, &nothing)).first->second;
    }

private:
    using Key = std::tuple<Source, std::string, std::vector<std::string>>;
    const Core& core_;
    std::map<Key, GameState> states_;
};

// Whether a Heroic or Lutris game's own file sets anything: its settings read as every read
// does (without what the global layer added), against what the launcher gives a game with an
// empty object of its own. Whoever set them (Kestrune or the launcher itself) does not matter,
// just as a Steam game's launch options count whoever typed them; a Lutris game that has
// GameMode only because Lutris turns it on for every game has nothing of its own.
bool set_in_own_file(const Core& core, const Game& game, LauncherDefaults& defaults) {
    try {
        return !same_own_settings(read_stored(core, game, nullptr), defaults.of(game));
    } catch (const std::exception&) {
        return false;  // the launcher is gone: nothing of it is shown anyway
    }
}

}  // namespace

bool has_own_settings(const GameState& state, bool count_arguments) {
    return !state.options.empty() || !state.values.empty() || state.gamescope || !state.extra_pre.empty() ||
           (count_arguments && !state.extra_post.empty());
}

std::map<std::string, std::string> all_launch_options(const Core& core) {
    if (!core.steam_ready()) return {};
    // The file is read afresh every time; only parsing it again is spared when its bytes are
    // the ones read last time. (Parsing a long-lived account's file costs milliseconds, and
    // the game page asks for one string at a time.)
    const fs::path& steam_root = *core.homes.steam_root;
    const std::string& user_id = *core.homes.user_id;
    auto& cache = core.steam.launch_strings;
    const auto bytes = base::files::read_file(steam::get_localconfig_path(steam_root, user_id));
    if (bytes && cache && cache->bytes == *bytes) return cache->strings;
    cache.reset();
    if (!bytes) return steam::get_all_launch_options(steam_root, user_id);
    try {
        const steam::keyvalues::Block tree = steam::keyvalues::read_text(*bytes);
        const auto [apps, why] = steam::find_apps_node(tree);
        if (!apps) return steam::get_all_launch_options(steam_root, user_id);  // says why
        std::map<std::string, std::string> strings;
        for (const auto& entry : *apps) {
            if (!entry.value.is_block()) continue;
            std::string text = steam::ci_get_text(&entry.value, "LaunchOptions");
            if (!text.empty()) strings.emplace(entry.key, std::move(text));
        }
        cache = SteamState::LaunchStrings{*bytes, strings};
        return strings;
    } catch (const std::exception&) {
        return steam::get_all_launch_options(steam_root, user_id);  // says why
    }
}

std::map<std::uint32_t, std::string> shortcut_strings(const Core& core) {
    std::map<std::uint32_t, std::string> out;
    if (!core.steam_ready()) return out;
    for (auto& shortcut : steam::shortcuts::list_shortcuts(*core.homes.steam_root, *core.homes.user_id)) {
        out[shortcut.appid] = std::move(shortcut.launch_options);
    }
    return out;
}

std::string current_string(const Core& core, const Game& game) {
    if (game.source == Source::steam) {
        const auto strings = all_launch_options(core);
        const auto found = strings.find(game.key);
        return found == strings.end() ? std::string() : found->second;
    }
    if (game.source == Source::shortcut) {
        const auto strings = shortcut_strings(core);
        const auto found = strings.find(game.shortcut_id());
        return found == strings.end() ? std::string() : found->second;
    }
    return {};
}

std::set<std::string> tuned_ids(const Core& core) {
    std::set<std::string> out;
    for (const auto& [app_id, text] : all_launch_options(core)) {
        if (blank(text)) continue;
        if (has_own_settings(launch::parse(text, core.options, core.settings.injected_for(app_id)), true)) out.insert(app_id);
    }
    for (const auto& [id, text] : shortcut_strings(core)) {
        if (blank(text)) continue;
        const std::string key = "shortcut:" + std::to_string(id);
        if (has_own_settings(launch::parse(text, core.options, core.settings.injected_for(key)), false)) out.insert(key);
    }
    const auto lib = core.library();
    LauncherDefaults defaults(core);
    for (const auto& game : lib->list) {
        if (!in_steam(game) && set_in_own_file(core, game, defaults)) out.insert(game.key);
    }
    return out;
}

GameState read_stored(const Core& core, const Game& game, const std::string* steam_string, const Json* copy,
                      const std::vector<std::string>* taken_out, launch::Stored* stored_out) {
    const auto injected = taken_out ? *taken_out : core.settings.injected_for(game.key);
    const auto wrapper = [&core](std::string_view word) { return core.options.known_wrapper(word); };
    GameState state;
    switch (game.source) {
        case Source::steam:
        case Source::shortcut:
            state = launch::parse(steam_string ? *steam_string : no_string(), core.options, injected);
            break;
        case Source::heroic: {
            if (!core.homes.heroic_root) throw Error("Heroic was not found, so " + game.name + " cannot be read.");
            const auto read = heroic::read(*core.homes.heroic_root, game.ref_text("app_name"), wrapper, injected, copy);
            state = launch::from_stored(read.stored, core.options, injected);
            if (stored_out) *stored_out = read.stored;
            if (std::find(injected.begin(), injected.end(), ADDED_NVAPI) != injected.end()) std::erase(state.options, std::string("nvapi"));
            break;
        }
        case Source::lutris: {
            if (!core.homes.lutris) throw Error("Lutris was not found, so " + game.name + " cannot be read.");
            const auto stored = lutris::read(*core.homes.lutris, *game.ref, wrapper, core.env.which("gamemoderun").has_value(), copy);
            state = launch::from_stored(stored, core.options, injected);
            if (stored_out) *stored_out = stored;
            break;
        }
    }
    read_card_tag(*core.machine, state);
    read_card_choice(*core.machine, state);
    // Read as a save would write it, so the page shows what the game gets from this gamescope.
    launch::fit_gamescope(state.gamescope, core.machine->gamescope);
    return state;
}

GameState read_game(const Core& core, const Game& game) {
    if (in_steam(game)) {
        const std::string text = current_string(core, game);
        return read_stored(core, game, &text);
    }
    return read_stored(core, game, nullptr);
}

// ---- composing -----------------------------------------------------------------------------------------


Parts parts_for(const Core& core, const Game& game, const GameState& given, const std::optional<launch::global_features::Layer>& layer) {
    const Machine& machine = *core.machine;
    const GameState state = for_this_gamescope(core, given);
    std::optional<launch::global_features::Layer> effective = layer;
    if (effective && card_choice_stored(game, state)) effective = launch::global_features::without_card_choice(std::move(*effective));
    const launch::global_features::Layer* layer_ptr = effective ? &*effective : nullptr;
    const auto native = native_capable(core, &game);

    if (game.source == Source::lutris && machine.hybrid()) {
        // Lutris keeps the card choice in its own setting instead of variables.
        GameState copy = state;
        copy.values.gpu.reset();
        Parts parts = launch::assemble(copy, core.options, layer_ptr, native, files_dir_for(core, game));
        for_this_mesa(machine, parts);
        Json passthrough = parts.passthrough && parts.passthrough->is_object() ? *parts.passthrough : Json::object();
        const auto card = state.values.gpu ? machine.card_for_target(*state.values.gpu) : std::nullopt;
        passthrough["gpu_card"] = card ? card->card : std::string();
        parts.passthrough = std::move(passthrough);
        keep_argument_order(core, game, copy, parts);
        return parts;
    }
    Parts parts = launch::assemble(state, core.options, layer_ptr, native, files_dir_for(core, game));
    keep_argument_order(core, game, state, parts);
    for_this_mesa(machine, parts);
    if (game.source == Source::heroic && machine.hybrid()) {
        // The card choice is written as variables, so Heroic's own PRIME switch goes off.
        Json passthrough = parts.passthrough && parts.passthrough->is_object() ? *parts.passthrough : Json::object();
        passthrough["nvidia_prime"] = false;
        parts.passthrough = std::move(passthrough);
    }
    return parts;
}

std::string compose_for(const Core& core, const Game& game, const GameState& state,
                        const std::optional<launch::global_features::Layer>& layer) {
    std::optional<launch::global_features::Layer> effective = layer;
    if (effective && card_choice_stored(game, state)) effective = launch::global_features::without_card_choice(std::move(*effective));
    Parts parts = launch::assemble(for_this_gamescope(core, state), core.options, effective ? &*effective : nullptr, {},
                                   files_dir_for(core, game));
    for_this_mesa(*core.machine, parts);
    return launch::to_string(parts);
}

launch::global_features::Context global_context(const Core& core) {
    const auto& tools = compat_tools(core);
    const bool ge_or_cachy = std::any_of(tools.begin(), tools.end(), [](const auto& tool) {
        return tool.vendor == launch::proton::Vendor::ge || tool.vendor == launch::proton::Vendor::cachy;
    });
    return feature_context(*core.machine, ge_or_cachy);
}

launch::global_features::Layer global_layer(const Core& core) {
    return launch::global_features::build_layer(feature_state(core.settings), global_context(core));
}

launch::global_features::Context context_for(const Core& core, const games::Game* game) {
    auto context = global_context(core);
    // A game in a launcher's sandbox gets only what the sandbox offers.
    if (const Sandbox* sandbox = sandbox_for(core, game)) {
        for (const auto& [tool, usable] : sandbox->tools) context.tools[tool] = usable;
        context.config_dir = sandbox->own_files;
    }
    return context;
}

std::optional<launch::global_features::Layer> layer_for_game(const Core& core, const games::Game* game,
                                                     const launch::global_features::Layer& global) {
    if (game && !core.settings.uses_global(game->key)) return std::nullopt;
    if (sandbox_for(core, game)) {
        return layer_for_runtime(core, launch::global_features::build_layer(feature_state(core.settings), context_for(core, game)), game);
    }
    return layer_for_runtime(core, global, game);
}

std::optional<launch::global_features::Layer> layer_for_game(const Core& core, const games::Game& game) {
    if (!core.settings.uses_global(game.key)) return std::nullopt;
    if (sandbox_for(core, &game)) {
        return layer_for_runtime(core, launch::global_features::build_layer(feature_state(core.settings), context_for(core, &game)), &game);
    }
    return layer_for_runtime(core, global_layer(core), &game);
}

}  // namespace kestrune::service
