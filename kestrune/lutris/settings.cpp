// Reading a Lutris game's YAML file into a Stored record and writing Parts back into it,
// leaving every key Kestrune does not handle, and every value that did not change, as it was.
#include "kestrune/lutris/lutris.h"

#include "kestrune/launch/state.h"
#include "kestrune/base/error.h"
#include "kestrune/base/file_lock.h"
#include "kestrune/base/files.h"
#include "kestrune/base/json_read.h"
#include "kestrune/base/text.h"
#include "kestrune/lutris/yaml.h"
#include "kestrune/base/shell_words.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace kestrune::lutris {

namespace {

constexpr const char* HDR_FLAG = "--hdr-enabled";
constexpr const char* BORDERLESS = "-b";
constexpr const char* FULLSCREEN = "-f";
// Private gamescope keys: the user's FSR sharpness, and the words taken out of
// "gamescope_flags" with where they stood ([[index, [words…]], …]), so that a save puts
// back in place what the user wrote there.
constexpr const char* SHARPNESS_KEY = "_sharpness";
constexpr const char* TAKEN_KEY = "_taken";

// "1920x1080", blanks around either number allowed and the "x" in any case.
std::pair<std::optional<int>, std::optional<int>> resolution(const Json& value) {
    const std::string size = base::text::lower(text_of(value));
    const auto x = size.find('x');
    if (x == std::string::npos) return {};
    const auto w = base::text::whole_number(base::text::trim(std::string_view(size).substr(0, x)));
    const auto h = base::text::whole_number(base::text::trim(std::string_view(size).substr(x + 1)));
    if (!w || !h) return {};
    return {w, h};
}

bool is_fsr_filter(const std::vector<std::string>& words, size_t i) {
    if (words[i] != "-F" && words[i] != "--filter") return false;
    if (i + 1 >= words.size()) return false;
    return base::text::lower(words[i + 1]) == "fsr";
}

std::optional<launch::Gamescope> gamescope_from(const Json& system) {
    if (!truthy(json_member(system, "gamescope"))) return std::nullopt;
    launch::Gamescope map;
    map.enabled = true;
    std::tie(map.output_w, map.output_h) = resolution(json_member(system, "gamescope_output_res"));
    std::tie(map.render_w, map.render_h) = resolution(json_member(system, "gamescope_game_res"));

    // Of the free-form flags only FSR and HDR have settings of their own; every other word,
    // size and refresh flags included, stays free-form text.
    const std::vector<std::string> words = base::shell_words::split_lenient(text_of(json_member(system, "gamescope_flags")));
    bool fsr_flag = false;
    bool hdr_flag = false;
    Json taken = Json::array();
    for (size_t i = 0; i < words.size();) {
        if (!hdr_flag && words[i] == HDR_FLAG) {
            hdr_flag = true;
            taken.push_back(Json::array({map.extra.size(), Json::array({words[i]})}));
            i += 1;
        } else if (!fsr_flag && is_fsr_filter(words, i)) {
            fsr_flag = true;
            taken.push_back(Json::array({map.extra.size(), Json::array({words[i], words[i + 1]})}));
            i += 2;
        } else if (!fsr_flag && (words[i] == "-U" || words[i] == "--fsr-upscaling")) {
            fsr_flag = true;
            taken.push_back(Json::array({map.extra.size(), Json::array({words[i]})}));
            i += 1;
        } else {
            map.extra.push_back(words[i]);
            i += 1;
        }
    }
    if (!taken.empty()) (*map.private_keys)[TAKEN_KEY] = taken;

    const Json mode_value = json_member(system, "gamescope_window_mode");
    const std::string mode = mode_value.is_null() ? std::string(FULLSCREEN) : text_of(mode_value);
    if (mode == BORDERLESS) map.extra.push_back(BORDERLESS);
    map.refresh = base::text::whole_number(base::text::trim(text_of(json_member(system, "gamescope_fps_limiter"))));
    map.fullscreen = mode == FULLSCREEN;
    const std::string sharpness = text_of(json_member(system, "gamescope_fsr_sharpness"));
    map.fsr = !base::text::trim(sharpness).empty() || fsr_flag;
    map.hdr = truthy(json_member(system, "gamescope_hdr")) || hdr_flag;
    (*map.private_keys)[SHARPNESS_KEY] = sharpness;
    return map;
}

// ---- editing YAML mappings

YAML::Node get(const YAML::Node& map, const std::string& key) {
    if (!map.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->first.IsScalar() && it->first.Scalar() == key) return it->second;
    }
    return YAML::Node(YAML::NodeType::Undefined);
}

bool has(const YAML::Node& map, const std::string& key) { return get(map, key).IsDefined(); }

void remove(YAML::Node& map, const std::string& key) {
    if (has(map, key)) map.remove(key);
}

// Sets a text value, keeping the node as written when it already reads as that text.
void set_text(YAML::Node& map, const std::string& key, const std::string& text) {
    const YAML::Node node = get(map, key);
    if (node.IsDefined() && node.IsScalar() && text_of(to_json(node)) == text) return;
    map[key] = text_node(text);
}

// Sets a switch, keeping the node as written when it already is that boolean.
void set_bool(YAML::Node& map, const std::string& key, bool value) {
    const YAML::Node node = get(map, key);
    if (node.IsDefined()) {
        const Json view = to_json(node);
        if (view.is_boolean() && view.get<bool>() == value) return;
    }
    map[key] = bool_node(value);
}

// The words as the value of `key`, or no key for no words. An old text that says the same
// words stays as the user wrote it (see shell_words::same_words).
// `as_read`: the words before unquoting, which is how the reader gives them back; text that
// already splits into those is kept too (a word with quotes of its own, text with unbalanced
// quotes).
void set_words(YAML::Node& map, const std::string& key, const std::vector<std::string>& words, bool any_order,
               const std::vector<std::string>& as_read = {}) {
    if (words.empty()) {
        remove(map, key);
        return;
    }
    const YAML::Node node = get(map, key);
    if (node.IsDefined() && node.IsScalar()) {
        const Json view = to_json(node);
        if (view.is_string() && (base::shell_words::same_words(view.get<std::string>(), words, any_order) ||
                                 (!as_read.empty() && base::shell_words::same_words(view.get<std::string>(), as_read, any_order)))) {
            return;
        }
    }
    map[key] = text_node(base::shell_words::join(words));
}

std::vector<std::string> unquoted(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (const auto& word : words) out.push_back(launch::unquote(word));
    return out;
}

// The environment mapping with the variables of `env`: entries already there keep their
// place (and their exact text when the value is the same), entries for other variables
// go, new variables are appended in order. Entries Kestrune does not read stay.
void apply_env(YAML::Node& system, const launch::Env& env) {
    const YAML::Node old = get(system, "env");
    YAML::Node fresh(YAML::NodeType::Map);
    std::vector<bool> written(env.size(), false);
    if (old.IsMap()) {
        for (auto it = old.begin(); it != old.end(); ++it) {
            const std::string key = it->first.IsScalar() ? it->first.Scalar() : std::string();
            if (!launch::valid_env_name(key)) {
                fresh.force_insert(it->first, it->second);
                continue;
            }
            size_t i = 0;
            while (i < env.size() && env[i].first != key) ++i;
            if (i == env.size() || written[i]) continue;
            written[i] = true;
            const std::string value = launch::unquote(env[i].second);
            if (launch::unquote(text_of(to_json(it->second))) == value && it->second.IsScalar()) {
                fresh.force_insert(it->first, it->second);
            } else if (it->second.IsNull() && value.empty()) {
                fresh.force_insert(it->first, it->second);
            } else {
                fresh.force_insert(it->first, text_node(value));
            }
        }
    }
    for (size_t i = 0; i < env.size(); ++i) {
        if (!written[i]) fresh.force_insert(YAML::Node(env[i].first), text_node(launch::unquote(env[i].second)));
    }
    if (fresh.size() > 0) {
        system["env"] = fresh;
    } else if (old.IsMap() && old.size() > 0) {
        remove(system, "env");
    }
}

void apply_switches(YAML::Node& system, RuntimeScan& scan, std::string_view runner,
                    const launch::Parts& parts, bool gamemode_installed) {
    for (const auto& [id, key] : NATIVE) {
        const bool fallback = id == "gamemode" ? gamemode_installed : false;
        const bool inherited = truthy(scan.cascaded(runner, Json::object(), "system", key, fallback));
        const bool wanted = parts.native.count(id) > 0;
        const YAML::Node old = get(system, key);
        // A switch the user set in Lutris that already says what is wanted stays, even
        // when it repeats the runner's or system's default.
        if (old.IsDefined() && !old.IsNull() && truthy(to_json(old)) == wanted) continue;
        if (wanted == inherited) {
            remove(system, key);
        } else {
            set_bool(system, key, wanted);
        }
    }
}

// Puts the words taken out of the flags back where they stood, for the settings still on.
std::vector<std::string> with_taken_words(std::vector<std::string> extra, const launch::Gamescope& map, bool& hdr_back,
                                          bool& fsr_back) {
    hdr_back = fsr_back = false;
    const auto it = map.private_keys->find(TAKEN_KEY);
    if (it == map.private_keys->end() || !it->is_array()) return extra;
    for (auto entry = it->rbegin(); entry != it->rend(); ++entry) {
        if (!entry->is_array() || entry->size() != 2 || !(*entry)[0].is_number_unsigned() || !(*entry)[1].is_array()) {
            continue;
        }
        std::vector<std::string> words;
        for (const auto& word : (*entry)[1]) words.push_back(text_of(word));
        if (words.empty()) continue;
        const bool is_hdr = words.front() == HDR_FLAG;
        if (is_hdr ? !map.hdr : !map.fsr) continue;
        (is_hdr ? hdr_back : fsr_back) = true;
        const size_t index = std::min((*entry)[0].get<size_t>(), extra.size());
        extra.insert(extra.begin() + static_cast<std::ptrdiff_t>(index), words.begin(), words.end());
    }
    return extra;
}

// The window mode to write, taking out of `extra` the "-b" that reading added for it (the
// last one, as reading puts it last).
std::string take_window_mode(std::vector<std::string>& extra, const launch::Gamescope& map) {
    const auto b = std::find(extra.rbegin(), extra.rend(), BORDERLESS);
    if (b == extra.rend()) return map.fullscreen ? FULLSCREEN : "";
    extra.erase(std::next(b).base());
    return BORDERLESS;
}

void set_window_mode(YAML::Node& system, const Json& view, const std::string& mode) {
    // Lutris assumes fullscreen when the key is missing.
    const Json& old_mode = json_member(view, "gamescope_window_mode");
    if ((old_mode.is_null() ? std::string(FULLSCREEN) : text_of(old_mode)) != mode) {
        set_text(system, "gamescope_window_mode", mode);
    }
}

// "WxH", or no key unless both are known.
void set_size(YAML::Node& system, const char* key, const std::optional<int>& w, const std::optional<int>& h) {
    if (w && h) {
        set_text(system, key, std::to_string(*w) + "x" + std::to_string(*h));
    } else {
        remove(system, key);
    }
}

void set_refresh(YAML::Node& system, const std::optional<int>& refresh) {
    if (refresh) {
        set_text(system, "gamescope_fps_limiter", std::to_string(*refresh));
    } else {
        remove(system, "gamescope_fps_limiter");
    }
}

// The user's own sharpness while FSR is on ("2" when there is none), unless FSR went back
// among the flags without one.
void set_sharpness(YAML::Node& system, const launch::Gamescope& map, bool fsr_back) {
    std::string sharpness;
    if (const auto it = map.private_keys->find(SHARPNESS_KEY); it != map.private_keys->end()) sharpness = text_of(*it);
    const bool none = base::text::trim(sharpness).empty();
    if (!map.fsr) {
        remove(system, "gamescope_fsr_sharpness");
    } else if (!(fsr_back && none)) {
        set_text(system, "gamescope_fsr_sharpness", none ? std::string("2") : sharpness);
    }
}

// Lutris assumes HDR off when the key is missing, so off needs no key of its own.
void set_hdr(YAML::Node& system, const Json& view, bool hdr) {
    const Json& old_hdr = json_member(view, "gamescope_hdr");
    if (!(old_hdr.is_null() && !hdr)) set_bool(system, "gamescope_hdr", hdr);
}

void apply_gamescope(YAML::Node& system, const std::optional<launch::Gamescope>& map) {
    const Json view = to_json(system);
    if (!map || !map->enabled) {
        if (truthy(json_member(view, "gamescope"))) set_bool(system, "gamescope", false);
        return;
    }
    set_bool(system, "gamescope", true);

    std::vector<std::string> extra = map->extra;
    const std::string mode = take_window_mode(extra, *map);
    bool hdr_back = false;
    bool fsr_back = false;
    extra = with_taken_words(std::move(extra), *map, hdr_back, fsr_back);

    set_window_mode(system, view, mode);
    set_size(system, "gamescope_output_res", map->output_w, map->output_h);
    set_size(system, "gamescope_game_res", map->render_w, map->render_h);
    set_refresh(system, map->refresh);
    set_sharpness(system, *map, fsr_back);
    // HDR written among the flags stays there.
    if (!hdr_back) set_hdr(system, view, map->hdr);
    set_words(system, "gamescope_flags", extra, false);
}

// A section to work on: a copy of the mapping, or a new one when it is missing or empty.
YAML::Node section_copy(const YAML::Node& doc, const std::string& name) {
    const YAML::Node node = get(doc, name);
    return node.IsMap() ? YAML::Clone(node) : YAML::Node(YAML::NodeType::Map);
}

// A section that is present but neither a mapping nor empty cannot be edited safely.
bool editable_section(const YAML::Node& doc, const std::string& name) {
    const YAML::Node node = get(doc, name);
    return !node.IsDefined() || node.IsNull() || node.IsMap();
}

// ---- what Lutris's Wine runner sets itself

constexpr const char* WINE_RUNNER = "wine";

// Takes a variable out of the environment to write; absent when it is not there.
std::optional<std::string> take_variable(launch::Env& env, const std::string& name) {
    std::optional<std::string> value;
    for (auto it = env.begin(); it != env.end();) {
        if (it->first == name) {
            value = launch::unquote(it->second);
            it = env.erase(it);
        } else {
            ++it;
        }
    }
    return value;
}

// "dinput8=n,b;winmm=n,b" as (DLL, mode) pairs, in order, the first of each DLL kept.
std::vector<std::pair<std::string, std::string>> overrides_in_text(std::string_view value) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& entry : launch::entries(value, ";")) {
        const auto eq = entry.find('=');
        std::string dll(base::text::trim(std::string_view(entry).substr(0, eq)));
        std::string mode = eq == std::string::npos ? std::string() : std::string(base::text::trim(std::string_view(entry).substr(eq + 1)));
        if (dll.empty()) continue;
        const bool seen = std::any_of(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == dll; });
        if (!seen) pairs.emplace_back(std::move(dll), std::move(mode));
    }
    return pairs;
}

std::vector<std::pair<std::string, std::string>> override_pairs(const Json& mapping) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!mapping.is_object()) return pairs;
    for (const auto& [dll, mode] : mapping.items()) {
        if (!dll.empty()) pairs.emplace_back(dll, text_of(mode));
    }
    return pairs;
}

// The overrides a game without a mapping of its own gets from the runner's and system files.
std::vector<std::pair<std::string, std::string>> inherited_overrides(RuntimeScan& scan, const Json& cfg) {
    Json without_game = cfg;
    if (without_game.is_object() && without_game.contains("wine") && without_game["wine"].is_object()) {
        without_game["wine"].erase("overrides");
    }
    return override_pairs(scan.cascaded("wine", without_game, "wine", "overrides", Json::object()));
}

// Lutris builds WINEDLLOVERRIDES itself from the Wine runner's "overrides" (the game's own
// mapping replacing the runner file's), and that value replaces any WINEDLLOVERRIDES of
// "system" "env". So the overrides the user asked for go into "wine" "overrides": entries
// already there keep their place and their text, switched-off ones go, new ones are appended.
// The game's file gets a mapping of its own only when it would differ from the runner's.
void apply_overrides(YAML::Node& wine, RuntimeScan& scan, const Json& old_cfg, const std::optional<std::string>& value) {
    const auto wanted = value ? overrides_in_text(*value) : std::vector<std::pair<std::string, std::string>>{};
    const YAML::Node own = get(wine, "overrides");
    const bool has_own = own.IsDefined() && !own.IsNull();
    if (!has_own) {
        if (inherited_overrides(scan, old_cfg) == wanted) return;
    }
    YAML::Node fresh(YAML::NodeType::Map);
    if (own.IsMap()) {
        for (auto it = own.begin(); it != own.end(); ++it) {
            const std::string dll = it->first.IsScalar() ? it->first.Scalar() : std::string();
            const auto found = std::find_if(wanted.begin(), wanted.end(), [&](const auto& pair) { return pair.first == dll; });
            if (found == wanted.end()) continue;
            if (it->second.IsScalar() && text_of(to_json(it->second)) == found->second) {
                fresh.force_insert(it->first, it->second);
            } else {
                fresh.force_insert(it->first, text_node(found->second));
            }
        }
    }
    for (const auto& [dll, mode] : wanted) {
        if (!has(fresh, dll)) fresh.force_insert(YAML::Node(dll), text_node(mode));
    }
    // A changed mapping that has come back to the runner's is not needed any more.
    if (has_own && override_pairs(to_json(fresh)) != override_pairs(to_json(own)) &&
        override_pairs(to_json(fresh)) == inherited_overrides(scan, old_cfg)) {
        remove(wine, "overrides");
        return;
    }
    if (fresh.size() == 0 && (!has_own || (own.IsMap() && own.size() > 0))) {
        // None wanted: the game's mapping goes when the runner has none to replace, else an
        // empty one keeps the runner's out.
        if (inherited_overrides(scan, old_cfg).empty()) {
            remove(wine, "overrides");
            return;
        }
    }
    wine["overrides"] = fresh;
}

// Lutris's Wine runner sets WINEDEBUG and DXVK_LOG_LEVEL itself from its "show_debug" option
// ("-all" unless told otherwise) and leaves both to the environment, "system" "env" included,
// only when it is "inherit".
constexpr const char* SHOW_DEBUG = "show_debug";
constexpr const char* INHERIT = "inherit";
constexpr const char* SHOW_DEBUG_DEFAULT = "-all";
const std::vector<std::string> DEBUG_VARIABLES = {"WINEDEBUG", "DXVK_LOG_LEVEL"};

// What Lutris sets for a "show_debug" value; nothing for "inherit".
std::map<std::string, std::string> debug_env_of(const std::string& show_debug) {
    if (show_debug == INHERIT) return {};
    if (show_debug == SHOW_DEBUG_DEFAULT) return {{"WINEDEBUG", "-all"}, {"DXVK_LOG_LEVEL", "error"}};
    if (show_debug.empty()) return {{"DXVK_LOG_LEVEL", "info"}};
    return {{"WINEDEBUG", show_debug}, {"DXVK_LOG_LEVEL", show_debug == "+all" ? "debug" : "info"}};
}

std::string show_debug_of(RuntimeScan& scan, const Json& cfg) {
    return text_of(scan.cascaded(WINE_RUNNER, cfg, "wine", SHOW_DEBUG, SHOW_DEBUG_DEFAULT));
}

// The value the runner's and system files give, the game's own left out.
std::string inherited_show_debug(RuntimeScan& scan, const Json& cfg) {
    Json without_game = cfg;
    if (without_game.is_object() && without_game.contains("wine") && without_game["wine"].is_object()) {
        without_game["wine"].erase(SHOW_DEBUG);
    }
    return show_debug_of(scan, without_game);
}

// The debug variables a read shows: Lutris's own values for them are what it does anyway (under
// "inherit", the values Kestrune carried over when it wrote "inherit"), so only others are the
// user's. Without "inherit" the variables never reach the game, but they still say what the
// user asked for, and the next save makes them count.
std::map<std::string, std::string> lutris_debug_values(RuntimeScan& scan, const Json& cfg) {
    const std::string show_debug = show_debug_of(scan, cfg);
    return debug_env_of(show_debug == INHERIT ? inherited_show_debug(scan, cfg) : show_debug);
}

// A game whose variables set WINEDEBUG or DXVK_LOG_LEVEL to something Lutris would not gets
// "inherit", and the other variable is carried over with the value Lutris gave it, so only what
// the user asked for changes. When none is left that differs from Lutris's own, the "inherit"
// the game was given goes and so do the carried variables.
void apply_debug(YAML::Node& wine, RuntimeScan& scan, const Json& old_cfg, launch::Env& env) {
    const std::string inherited = inherited_show_debug(scan, old_cfg);
    const auto lutris_sets = debug_env_of(inherited);
    const auto users = [&lutris_sets](const std::string& name, const std::string& value) {
        const auto own = lutris_sets.find(name);
        return own == lutris_sets.end() || own->second != value;
    };
    std::map<std::string, std::string> wanted;
    for (const auto& name : DEBUG_VARIABLES) {
        if (auto value = take_variable(env, name); value && users(name, *value)) wanted[name] = *value;
    }
    const Json own_show_debug = json_member(section_of(old_cfg, "wine"), SHOW_DEBUG);
    if (wanted.empty()) {
        // Only Lutris's own values were there: nothing the user asked for changed.
        std::vector<std::pair<std::string, std::string>> before;
        bool users_before = false;
        if (const Json old_env = json_member(section_of(old_cfg, "system"), "env"); old_env.is_object()) {
            for (const auto& name : DEBUG_VARIABLES) {
                if (!old_env.contains(name)) continue;
                before.emplace_back(name, launch::unquote(text_of(old_env[name])));
                users_before = users_before || users(name, before.back().second);
            }
        }
        if (!users_before) {
            env.insert(env.end(), before.begin(), before.end());
            return;
        }
        if (text_of(own_show_debug) == INHERIT && inherited != INHERIT) remove(wine, SHOW_DEBUG);
        return;
    }
    if (inherited != INHERIT && text_of(own_show_debug) != INHERIT) set_text(wine, SHOW_DEBUG, INHERIT);
    for (const auto& name : DEBUG_VARIABLES) {
        const auto value = wanted.find(name);
        const auto carried = lutris_sets.find(name);
        if (value != wanted.end()) {
            env.emplace_back(name, value->second);
        } else if (carried != lutris_sets.end()) {
            env.emplace_back(name, carried->second);
        }
    }
}

void put_section(YAML::Node& doc, const std::string& name, const YAML::Node& section) {
    const YAML::Node old = get(doc, name);
    if (section.size() > 0) {
        doc[name] = section;
    } else if (old.IsMap() && old.size() > 0) {
        remove(doc, name);
    }
}

std::optional<std::string> emitted(const YAML::Node& doc) {
    try {
        return emit_block(doc);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Kestrune's wrappers, then the words of the old prefix it does not handle.
std::vector<std::string> prefix_words(const launch::Parts& parts) {
    std::vector<std::string> prefix = unquoted(parts.wrappers);
    if (!parts.passthrough) return prefix;
    const Json& rest = json_member(*parts.passthrough, "prefix_rest");
    if (rest.is_array()) {
        // The reader's own words, already what the command is made of: not unquoted again.
        for (const auto& word : rest) prefix.push_back(text_of(word));
    }
    return prefix;
}

// The card passed through from reading, when there is one: an empty name means none.
void apply_card(YAML::Node& system, const launch::Carried& passthrough) {
    if (!passthrough || !passthrough->is_object() || !passthrough->contains("gpu_card")) return;
    const std::string card = text_of((*passthrough)["gpu_card"]);
    if (card.empty()) {
        remove(system, "gpu");
    } else {
        set_text(system, "gpu", card);
    }
}

// The document with the parts written into its "system" and "game" sections.
YAML::Node edited(const YAML::Node& old, const LutrisInstall& inst, const Json& row, const launch::Parts& parts,
                  bool gamemode_installed) {
    YAML::Node doc = YAML::Clone(old);
    YAML::Node system = section_copy(doc, "system");
    YAML::Node game = section_copy(doc, "game");
    YAML::Node wine = section_copy(doc, "wine");
    const Json old_cfg = to_json(old);
    launch::Env env = parts.env;
    // One scan for the whole edit: the runner's and system files are read once, not once per value.
    RuntimeScan scan(inst, std::nullopt);
    // Only the Wine runner builds its own overrides and debug levels; a Linux game's variables
    // reach it as they are.
    if (text_of(json_member(row, "runner")) == WINE_RUNNER) {
        apply_overrides(wine, scan, old_cfg, take_variable(env, std::string(launch::WINEDLLOVERRIDES)));
        apply_debug(wine, scan, old_cfg, env);
    }
    apply_env(system, env);
    // Order is meaning for both: only the same words in the same order keep the old text.
    set_words(system, "prefix_command", prefix_words(parts), false);
    set_words(game, "args", unquoted(parts.args), false, parts.args);
    apply_switches(system, scan, text_of(json_member(row, "runner")), parts, gamemode_installed);
    apply_gamescope(system, parts.gamescope);
    apply_card(system, parts.passthrough);
    put_section(doc, "game", game);
    put_section(doc, "system", system);
    put_section(doc, "wine", wine);
    return doc;
}

// A changed document is only written over a file that was read in full, under a usable
// name, as valid text. Throws kestrune::Error otherwise.
void check_writable(const std::optional<fs::path>& path, const std::string& configpath, const YamlFile& file,
                    const std::optional<std::string>& text) {
    if (!path) {
        throw Error("The Lutris configpath " + Json(configpath).dump() +
                    " is not a usable file name, so its settings cannot be saved.");
    }
    const bool usable = file.readable && file.writable && editable_section(file.doc, "system") &&
                        editable_section(file.doc, "game");
    if (file.exists && !usable) {
        // A file that could not be opened says why in the system's words.
        if (!file.why.empty()) throw Error(path->string() + " could not be read (" + file.why + "), so it was left as it is.");
        throw Error(path->string() + " could not be read as Lutris settings, so it was left as it is.");
    }
    if (!text) throw Error("The settings for " + path->string() + " hold text that is not valid UTF-8.");
}

// The game's variables as tokens, in file order. The DLL overrides Lutris really uses for a Wine
// game are the Wine runner's, read as one WINEDLLOVERRIDES token; a WINEDLLOVERRIDES among the
// variables (which Lutris replaces) still says what the user asked for, and the next save moves
// it where Lutris reads it. Lutris's own debug values are left out (see lutris_debug_values).
std::vector<std::string> env_tokens(RuntimeScan& scan, const std::string& runner, const Json& cfg, const Json& system) {
    std::vector<std::string> tokens;
    const bool wine_runner = runner == WINE_RUNNER;
    auto overrides = wine_runner ? override_pairs(scan.cascaded(WINE_RUNNER, cfg, "wine", "overrides", Json::object()))
                                 : std::vector<std::pair<std::string, std::string>>{};
    const std::string overrides_name(launch::WINEDLLOVERRIDES);
    std::optional<size_t> overrides_at;
    const auto debug_values = wine_runner ? lutris_debug_values(scan, cfg) : std::map<std::string, std::string>{};
    if (const Json env = json_member(system, "env"); env.is_object()) {
        for (const auto& [key, value] : env.items()) {
            if (!launch::valid_env_name(key)) continue;
            const std::string text = launch::unquote(text_of(value));
            const auto lutris_own = debug_values.find(key);
            if (lutris_own != debug_values.end() && lutris_own->second == text) continue;
            if (wine_runner && key == overrides_name) {
                for (auto& pair : overrides_in_text(text)) {
                    const bool seen = std::any_of(overrides.begin(), overrides.end(), [&](const auto& o) { return o.first == pair.first; });
                    if (!seen) overrides.push_back(std::move(pair));
                }
                if (!overrides_at) overrides_at = tokens.size();
                continue;
            }
            tokens.push_back(key + "=" + text);
        }
    }
    if (!overrides.empty()) {
        std::vector<std::string> entries;
        for (const auto& [dll, mode] : overrides) entries.push_back(dll + "=" + mode);
        const std::string token = overrides_name + "=" + base::text::join(entries, ";");
        tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(overrides_at.value_or(tokens.size())), token);
    }
    return tokens;
}

// Words from `from` on that read back as the same command from the free field: each a plain
// shell word, the first not a variable assignment or an option, and none a command of
// Kestrune's own options (which reading would take out of the middle of the user's command).
bool showable_command(const std::vector<std::string>& words, size_t from, const KnownWrapper& known_wrapper) {
    if (from >= words.size()) return false;
    if (launch::is_assignment(words[from]) || words[from].starts_with('-')) return false;
    for (size_t i = from; i < words.size(); ++i) {
        if (base::shell_words::join({words[i]}) != words[i]) return false;
        if (known_wrapper && known_wrapper(words[i])) return false;
    }
    return true;
}

std::string configpath_of(const Json& row) { return text_of(json_member(row, "configpath")); }

// Writes the new text after the backups. The caller holds the file's lock.
void store(const fs::path& path, const std::string& configpath, const YamlFile& file, const std::string& text) {
    if (file.exists) {
        const fs::path single = path.string() + ".bak";
        base::files::back_up(path, single, base::files::Existing::replace);
        // The single .bak holds only the state before the last save; the dated copies keep
        // every earlier one. Their names end in ".bak", never ".yml": Lutris reads every .yml
        // file in its games folder.
        base::files::back_up_dated(path, configpath, '_', ".yml.bak", single);
    } else {
        // Nothing of the game's own before this first write: that is a state to go back to too.
        base::files::make_folder(path.parent_path(), "");
        base::files::back_up_absent(path, configpath, '_', ".yml.bak", "{}\n");
    }
    base::files::make_folder(path.parent_path(), "");
    base::files::write_atomic(path, text);
}

}  // namespace

std::optional<Json> read_copy(const fs::path& file) {
    const YamlFile copy = load_yaml_file(file);
    if (!copy.readable) return std::nullopt;
    return to_json(copy.doc);
}

launch::Stored read(const LutrisInstall& inst, const Json& row, const KnownWrapper& known_wrapper,
                    bool gamemode_installed, const Json* config) {
    launch::Stored stored;
    const std::string runner = text_of(json_member(row, "runner"));
    const Json cfg = config ? *config : game_config(inst, row);
    const Json system = section_of(cfg, "system");
    const Json game = section_of(cfg, "game");

    // One scan for the whole read: the runner's and system files are read once, not once per value.
    RuntimeScan scan(inst, std::nullopt);
    stored.pre = env_tokens(scan, runner, cfg, system);
    const auto prefix = base::shell_words::split_lenient(text_of(json_member(system, "prefix_command")));
    size_t known = 0;
    // A known wrapper followed by an option ("mangohud --dlsym") is the user's own command:
    // taking the wrapper out would leave its options to run as the command.
    const auto takes_options = [&](size_t i) { return i + 1 < prefix.size() && prefix[i + 1].starts_with('-'); };
    while (known < prefix.size() && known_wrapper && known_wrapper(prefix[known]) && !takes_options(known)) {
        stored.pre.push_back(prefix[known]);
        ++known;
    }
    // The rest is the user's own command (typed into Kestrune's free field or into Lutris): it is
    // shown there, to be edited or removed, unless Kestrune could not show it as it is.
    if (showable_command(prefix, known, known_wrapper)) {
        stored.pre.insert(stored.pre.end(), prefix.begin() + static_cast<std::ptrdiff_t>(known), prefix.end());
        known = prefix.size();
    }

    if (default_gamemode(inst, runner, cfg, gamemode_installed)) stored.native.insert("gamemode");
    if (truthy(scan.cascaded(runner, cfg, "system", "mangohud", false))) stored.native.insert("mangohud");

    stored.post = base::shell_words::split_lenient(text_of(json_member(game, "args")));
    stored.gamescope = gamescope_from(system);
    stored.passthrough = Json{{"prefix_rest", Json(std::vector<std::string>(prefix.begin() + static_cast<std::ptrdiff_t>(known),
                                                                              prefix.end()))},
                              {"gpu_card", text_of(json_member(system, "gpu"))}};
    return stored;
}

namespace {

std::optional<bool> write_checked(const LutrisInstall& inst, const Json& row, const launch::Parts& parts,
                                  bool gamemode_installed, const std::function<bool()>& unchanged) {
    const std::string configpath = configpath_of(row);
    const auto path = config_file(inst, configpath);
    // Held from the read through the rename, so what another writer saved meanwhile is read
    // and kept.
    std::optional<base::files::FileLock> lock;
    if (path) lock.emplace(*path);
    // Parts made from settings another writer has changed since would put back what they
    // were made from.
    if (unchanged && !unchanged()) return std::nullopt;
    YamlFile file;
    file.doc = YAML::Node(YAML::NodeType::Map);
    if (path) file = load_yaml_file(*path, true);

    const YAML::Node doc = edited(file.doc, inst, row, parts, gamemode_installed);
    const auto before = emitted(file.doc);
    const auto after = emitted(doc);
    const bool changed = before && after ? *before != *after : to_json(file.doc) != to_json(doc);
    if (!changed) return false;

    check_writable(path, configpath, file, after);
    store(*path, configpath, file, *after);
    return true;
}

}  // namespace

bool set_wine_version(const LutrisInstall& inst, const Json& row, const std::optional<std::string>& version) {
    const std::string configpath = configpath_of(row);
    const auto path = config_file(inst, configpath);
    std::optional<base::files::FileLock> lock;
    if (path) lock.emplace(*path);
    YamlFile file;
    file.doc = YAML::Node(YAML::NodeType::Map);
    if (path) file = load_yaml_file(*path, true);
    YAML::Node doc = YAML::Clone(file.doc);
    YAML::Node wine = section_copy(doc, "wine");
    if (version) {
        set_text(wine, "version", *version);
    } else {
        remove(wine, "version");
    }
    put_section(doc, "wine", wine);
    const auto before = emitted(file.doc);
    const auto after = emitted(doc);
    if (before && after ? *before == *after : to_json(file.doc) == to_json(doc)) return false;
    if (path && file.exists && !editable_section(file.doc, "wine")) {
        throw Error(path->string() + " could not be read as Lutris settings, so it was left as it is.");
    }
    check_writable(path, configpath, file, after);
    store(*path, configpath, file, *after);
    return true;
}

bool write(const LutrisInstall& inst, const Json& row, const launch::Parts& parts, bool gamemode_installed) {
    return *write_checked(inst, row, parts, gamemode_installed, {});
}

std::optional<bool> write(const LutrisInstall& inst, const Json& row, const launch::Parts& parts, bool gamemode_installed,
                          const std::function<bool()>& unchanged) {
    return write_checked(inst, row, parts, gamemode_installed, unchanged);
}

}  // namespace kestrune::lutris
