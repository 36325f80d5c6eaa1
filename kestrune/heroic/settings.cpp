// Reading a Heroic game's settings into a Stored record and writing Parts back into its
// GamesConfig file, changing only the values that differ.
#include "kestrune/heroic/heroic.h"

#include "kestrune/base/error.h"
#include "kestrune/base/file_lock.h"
#include "kestrune/base/files.h"
#include "kestrune/heroic/files.h"
#include "kestrune/base/json_read.h"
#include "kestrune/base/shell_words.h"

#include <algorithm>

namespace kestrune::heroic {

namespace {

using kestrune::json_member;
using kestrune::truthy;

constexpr const char* HDR_FLAG = "--hdr-enabled";
constexpr const char* BORDERLESS = "-b";
// Private gamescope keys: an upscaling method other than FSR, and where "--hdr-enabled"
// stood among the additional options, so an unchanged save puts it back in its place.
constexpr const char* METHOD_KEY = "_method";
constexpr const char* HDR_AT_KEY = "_hdr_at";

bool blank(std::string_view text) { return base::text::trim(text).empty(); }

// A size or rate as Heroic stores it: digits in a text (blanks around them allowed) or a
// JSON integer; absent for anything else.
std::optional<int> number_in(const Json& value) { return base::text::whole_number(base::text::trim(text_of(value))); }

std::string number_text(const std::optional<int>& number) { return number ? std::to_string(*number) : std::string(); }

// The old text when it says the same words in the same order (see shell_words::same_words),
// else the words quoted and joined. Order is meaning: "-w 1080 -h 1920" is not "-w 1920 -h 1080".
std::string join_keeping(const Json& old_text, const std::vector<std::string>& words) {
    if (old_text.is_string() && base::shell_words::same_words(old_text.get<std::string>(), words, false)) {
        return old_text.get<std::string>();
    }
    return base::shell_words::join(words);
}

// JSON equality without regard to the order of object members.
bool same_value(const Json& a, const Json& b) {
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a.items()) {
            const auto other = b.find(key);
            if (other == b.end() || !same_value(value, *other)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (!same_value(a[i], b[i])) return false;
        }
        return true;
    }
    return a == b;
}

// Wrapper entries compare by command and arguments; blank or missing arguments are equal.
bool same_wrapper(const Json& a, const Json& b) {
    if (!a.is_object() || !b.is_object()) return same_value(a, b);
    const auto args = [](const Json& entry) {
        const std::string text = text_of(json_member(entry, "args"));
        return blank(text) ? std::string() : text;
    };
    return text_of(json_member(a, "exe")) == text_of(json_member(b, "exe")) && args(a) == args(b);
}

// Heroic runs the wrappers in list order, each wrapping the rest, so the order is part of the
// command.
bool same_wrappers(const Json& a, const Json& b) {
    if (!a.is_array() || !b.is_array() || a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!same_wrapper(a[i], b[i])) return false;
    }
    return true;
}

// A wrapper command Kestrune can show as one word of the free field and write back as it is:
// no blanks or quotes to lose, and not something that would read as an option or a variable.
bool showable_wrapper(const std::string& exe) {
    return !exe.empty() && base::shell_words::join({exe}) == exe && !exe.starts_with('-') && !launch::is_assignment(exe);
}

// Heroic sets WINE_FULLSCREEN_FSR itself (0 unless its own "enableFSR" is on, with the strength
// from "maxSharpness"), so the variables in the game's list never reach the game.
constexpr std::string_view WINE_FSR = "WINE_FULLSCREEN_FSR";
constexpr std::string_view WINE_FSR_STRENGTH = "WINE_FULLSCREEN_FSR_STRENGTH";

bool switched_on(std::string_view value) {
    const std::string text = launch::unquote(base::text::trim(value));
    return !text.empty() && text != "0";
}

// The variable of an environment entry that Kestrune reads, or empty for entries it
// leaves alone (not an object, no key, or a name no program could read as a variable).
std::string env_entry_key(const Json& entry) {
    if (!entry.is_object()) return {};
    const std::string key = text_of(json_member(entry, "key"));
    return launch::valid_env_name(key) ? key : std::string();
}

std::vector<std::string> env_tokens(const Json& settings) {
    std::vector<std::string> tokens;
    bool has_fsr = false;
    bool has_strength = false;
    if (const Json list = json_member(settings, "enviromentOptions"); list.is_array()) {
        for (const auto& entry : list) {
            const std::string key = env_entry_key(entry);
            if (key.empty()) continue;
            has_fsr = has_fsr || key == WINE_FSR;
            has_strength = has_strength || key == WINE_FSR_STRENGTH;
            tokens.push_back(key + "=" + launch::unquote(text_of(json_member(entry, "value"))));
        }
    }
    // What Heroic's own switch gives the game reads as the variables it sets.
    if (is_true(settings, "enableFSR")) {
        if (!has_fsr) tokens.push_back(std::string(WINE_FSR) + "=1");
        const auto strength = number_in(json_member(settings, "maxSharpness"));
        if (strength && !has_strength) tokens.push_back(std::string(WINE_FSR_STRENGTH) + "=" + std::to_string(*strength));
    }
    return tokens;
}

bool sets_nvapi_variable(const std::vector<std::string>& tokens) {
    return std::any_of(tokens.begin(), tokens.end(), [](const std::string& token) {
        if (token.find('=') == std::string::npos) return false;
        const auto key = launch::token_key(token);
        return std::find(NVAPI_ENV.begin(), NVAPI_ENV.end(), key) != NVAPI_ENV.end();
    });
}

std::optional<launch::Gamescope> gamescope_from(const Json& gs) {
    const bool upscaling = is_true(gs, "enableUpscaling");
    const bool limiter = is_true(gs, "enableLimiter");
    if (!upscaling && !limiter) return std::nullopt;
    launch::Gamescope map;
    map.enabled = true;
    // Of the additional options only "--hdr-enabled" has a control of its own; every other
    // word, size and refresh flags included, stays free-form text.
    std::vector<std::string> words = base::shell_words::split_lenient(text_of(json_member(gs, "additionalOptions")));
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == HDR_FLAG) {
            map.hdr = true;
            (*map.private_keys)[HDR_AT_KEY] = i;
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    map.extra = std::move(words);
    if (upscaling) {
        map.output_w = number_in(json_member(gs, "upscaleWidth"));
        map.output_h = number_in(json_member(gs, "upscaleHeight"));
        map.render_w = number_in(json_member(gs, "gameWidth"));
        map.render_h = number_in(json_member(gs, "gameHeight"));
        const std::string window = text_of(json_member(gs, "windowType"));
        map.fullscreen = window == "fullscreen";
        if (window == "borderless") map.extra.insert(map.extra.begin(), BORDERLESS);
        const std::string method = text_of(json_member(gs, "upscaleMethod"));
        map.fsr = method == "fsr";
        if (!method.empty() && method != "fsr") (*map.private_keys)[METHOD_KEY] = method;
    }
    if (limiter) map.refresh = number_in(json_member(gs, "fpsLimiter"));
    return map;
}

std::string private_text(const launch::Gamescope& map, const char* key) {
    const auto it = map.private_keys->find(key);
    return it == map.private_keys->end() ? std::string() : text_of(*it);
}

Json gamescope_to(const std::optional<launch::Gamescope>& map, const Json& old) {
    Json gs = old;
    if (!map || !map->enabled) {
        gs["enableUpscaling"] = false;
        gs["enableLimiter"] = false;
        return gs;
    }
    const std::string method = private_text(*map, METHOD_KEY);
    std::vector<std::string> extra = map->extra;
    const bool borderless = std::find(extra.begin(), extra.end(), BORDERLESS) != extra.end();
    // Heroic reads the window type, the sizes and the method only while "enableUpscaling" is on,
    // and the frame limit only while "enableLimiter" is, so each is switched on when the map has
    // something it carries. Upscaling stays off for a windowed game that only limits its frame
    // rate, so its sizes stay as the user left them in Heroic.
    bool upscaling = is_true(old, "enableUpscaling") || map->output_w || map->output_h || map->render_w ||
                     map->render_h || map->fsr || !method.empty() || map->fullscreen || borderless;
    bool limiter = map->refresh.has_value();
    if (!upscaling && !limiter) {
        // Gamescope still runs: through a limiter switch without a rate when the user had one,
        // else through upscaling (a limiter with an old rate would bring back its -r).
        limiter = is_true(old, "enableLimiter") && !number_in(json_member(old, "fpsLimiter"));
        upscaling = !limiter;
    }
    std::string window = map->fullscreen ? "fullscreen" : "windowed";
    if (upscaling) {
        const auto b = std::find(extra.begin(), extra.end(), BORDERLESS);
        if (b != extra.end()) {
            extra.erase(b);
            window = "borderless";
        }
    }
    if (map->hdr) {
        const auto at = map->private_keys->find(HDR_AT_KEY);
        size_t index = extra.size();
        if (at != map->private_keys->end() && at->is_number_unsigned()) index = std::min(index, at->get<size_t>());
        extra.insert(extra.begin() + static_cast<std::ptrdiff_t>(index), HDR_FLAG);
    }
    if (upscaling) {
        // Without a game size the game renders at the output size; a size given in one
        // direction only (game or output) is not completed.
        const bool no_render = !map->render_w && !map->render_h && map->output_w && map->output_h;
        const auto render_w = no_render ? map->output_w : map->render_w;
        const auto render_h = no_render ? map->output_h : map->render_h;
        gs["enableUpscaling"] = true;
        gs["windowType"] = window;
        gs["upscaleWidth"] = number_text(map->output_w);
        gs["upscaleHeight"] = number_text(map->output_h);
        gs["gameWidth"] = number_text(render_w);
        gs["gameHeight"] = number_text(render_h);
        gs["upscaleMethod"] = map->fsr ? std::string("fsr") : method;
    }
    gs["additionalOptions"] = join_keeping(json_member(old, "additionalOptions"), extra);
    // Off, a limit Heroic had stays in "fpsLimiter" for its own switch, and gives no -r.
    gs["enableLimiter"] = limiter;
    if (map->refresh) gs["fpsLimiter"] = std::to_string(*map->refresh);
    return gs;
}

// The environment list with the variables of `env`: entries already there keep their
// place (and their exact text when the value is the same), entries for other variables
// go, new variables are appended in order. Entries Kestrune does not read stay as they are.
Json env_list(const Json& old, const launch::Env& env) {
    Json list = Json::array();
    std::vector<bool> written(env.size(), false);
    const auto index_of = [&env](const std::string& key) -> std::optional<size_t> {
        for (size_t i = 0; i < env.size(); ++i) {
            if (env[i].first == key) return i;
        }
        return std::nullopt;
    };
    if (old.is_array()) {
        for (const auto& entry : old) {
            const std::string key = env_entry_key(entry);
            if (key.empty()) {
                list.push_back(entry);
                continue;
            }
            const auto i = index_of(key);
            if (!i || written[*i]) continue;
            written[*i] = true;
            const std::string value = launch::unquote(env[*i].second);
            if (launch::unquote(text_of(json_member(entry, "value"))) == value) {
                list.push_back(entry);
            } else {
                Json changed = entry;
                changed["value"] = value;
                list.push_back(std::move(changed));
            }
        }
    }
    for (size_t i = 0; i < env.size(); ++i) {
        if (!written[i]) list.push_back(Json{{"key", env[i].first}, {"value", launch::unquote(env[i].second)}});
    }
    return list;
}

// Kestrune's wrappers with the entries it keeps aside put back among them where they stood:
// "wrappers_at" says how many of Kestrune's words came before each.
Json wrapper_list(const Json& old, const launch::Parts& parts) {
    Json kept = Json::array();
    Json at = Json::array();
    if (parts.passthrough) {
        kept = json_member(*parts.passthrough, "wrappers");
        at = json_member(*parts.passthrough, "wrappers_at");
        if (!kept.is_array()) kept = Json::array();
    }
    const auto position = [&](size_t k) {
        const bool known = at.is_array() && at.size() == kept.size() && at[k].is_number_unsigned();
        return known ? at[k].get<size_t>() : parts.wrappers.size();
    };
    Json list = Json::array();
    size_t k = 0;
    for (size_t i = 0; i <= parts.wrappers.size(); ++i) {
        while (k < kept.size() && (position(k) <= i || i == parts.wrappers.size())) list.push_back(kept[k++]);
        if (i < parts.wrappers.size()) list.push_back(Json{{"exe", launch::unquote(parts.wrappers[i])}, {"args", ""}});
    }
    // The same wrappers in the same order: the user's entries stay as they were written.
    return same_wrappers(list, old) ? old : list;
}

bool has_any(const std::vector<std::string>& ids, const std::vector<std::string>& wanted) {
    return std::any_of(ids.begin(), ids.end(),
                       [&](const std::string& id) { return std::find(wanted.begin(), wanted.end(), id) != wanted.end(); });
}

// Takes the Wine FSR variables out of `env` into Heroic's own switch and strength.
void move_wine_fsr(launch::Env& env, const Json& old, Json& values) {
    const auto find = [&env](std::string_view key) {
        return std::find_if(env.begin(), env.end(), [key](const auto& entry) { return entry.first == key; });
    };
    const auto fsr = find(WINE_FSR);
    const bool wanted = fsr != env.end() && switched_on(fsr->second);
    if (fsr != env.end()) env.erase(fsr);
    values["enableFSR"] = wanted;
    if (!wanted) return;
    const auto strength = find(WINE_FSR_STRENGTH);
    if (strength == env.end()) return;
    const auto number = base::text::whole_number(launch::unquote(base::text::trim(strength->second)));
    if (!number) return;  // not a strength Heroic's slider can hold: left as the user wrote it
    env.erase(strength);
    const Json& before = json_member(old, "maxSharpness");
    if (number_in(before) != number) values["maxSharpness"] = *number;
}

Json new_values(const Json& old, const launch::Parts& parts) {
    Json values = Json::object();
    launch::Env env = parts.env;
    move_wine_fsr(env, old, values);
    values["enviromentOptions"] = env_list(json_member(old, "enviromentOptions"), env);
    values["wrapperOptions"] = wrapper_list(json_member(old, "wrapperOptions"), parts);
    std::vector<std::string> args;
    for (const auto& arg : parts.args) args.push_back(launch::unquote(arg));
    values["launcherArgs"] = join_keeping(json_member(old, "launcherArgs"), args);
    values["gamescope"] = gamescope_to(parts.gamescope, json_member(old, "gamescope"));
    for (const auto& [id, key] : NATIVE) values[key] = parts.native.count(id) > 0;
    // NVAPI must be in the prefix for these options and for their variables, whoever set them.
    bool nvapi_env = false;
    for (const auto& [key, value] : parts.env) {
        if (std::find(NVAPI_ENV.begin(), NVAPI_ENV.end(), key) != NVAPI_ENV.end()) nvapi_env = true;
    }
    if (has_any(parts.options, NVAPI_USERS) || nvapi_env) values["autoInstallDxvkNvapi"] = true;
    if (parts.passthrough && parts.passthrough->is_object() && parts.passthrough->contains("nvidia_prime")) {
        values["nvidiaPrime"] = truthy((*parts.passthrough)["nvidia_prime"]);
    }
    return values;
}

std::string dump(const Json& doc, const fs::path& path) {
    try {
        return doc.dump(2, ' ', /*ensure_ascii=*/true);
    } catch (const nlohmann::json::exception&) {
        throw Error("The settings for " + path.string() + " hold text that is not valid UTF-8.");
    }
}

}  // namespace

Read read(const fs::path& root, std::string_view app, const KnownWrapper& known_wrapper,
          const std::vector<std::string>& injected, const Json* own_object) {
    Read result;
    result.settings = own_object ? effective_settings_with(root, *own_object) : effective_settings(root, app);
    const Json& s = result.settings;
    launch::Stored& stored = result.stored;

    stored.pre = env_tokens(s);
    const size_t env_count = stored.pre.size();
    Json kept = Json::array();
    Json kept_at = Json::array();
    if (const Json wrappers = json_member(s, "wrapperOptions"); wrappers.is_array()) {
        // Kestrune writes its options' commands before the user's own, so a command of the user's
        // is one of the words it shows only when no option's command follows it.
        size_t last_known = 0;
        for (size_t i = 0; i < wrappers.size(); ++i) {
            const Json& entry = wrappers[i];
            if (!entry.is_object()) continue;
            const std::string exe = text_of(json_member(entry, "exe"));
            if (!exe.empty() && blank(text_of(json_member(entry, "args"))) && known_wrapper && known_wrapper(exe)) last_known = i + 1;
        }
        size_t index = 0;
        for (const auto& entry : wrappers) {
            const size_t i = index++;
            if (!entry.is_object()) continue;
            const std::string exe = text_of(json_member(entry, "exe"));
            if (exe.empty()) continue;
            const std::string args = text_of(json_member(entry, "args"));
            // A command of Kestrune's own options, or one the user typed (a single word): both
            // are words of the launch settings, so they can be edited and removed. The rest is
            // kept aside and written back where it stood.
            if (blank(args) && ((known_wrapper && known_wrapper(exe)) || (i >= last_known && showable_wrapper(exe)))) {
                stored.pre.push_back(exe);
            } else {
                kept.push_back(Json{{"exe", exe}, {"args", args}});
                kept_at.push_back(stored.pre.size() - env_count);
            }
        }
    }

    for (const auto& [id, key] : NATIVE) {
        if (is_true(s, key)) stored.native.insert(id);
    }
    // Writing switches NVAPI on for these variables, so the switch says nothing of its own
    // then. Variables the global layer put there do not count: they are not the game's.
    std::vector<std::string> own = stored.pre;
    launch::remove_once(own, injected);
    if (sets_nvapi_variable(own)) stored.native.erase("nvapi");

    stored.post = base::shell_words::split_lenient(text_of(json_member(s, "launcherArgs")));
    stored.gamescope = gamescope_from(json_member(s, "gamescope"));
    stored.passthrough = Json{{"wrappers", kept}, {"wrappers_at", kept_at}, {"nvidia_prime", is_true(s, "nvidiaPrime")}};
    return result;
}

namespace {

// Writes `changes` into the game's own object (a null value removes its key), after the backups.
// The caller holds the file's lock.
void store_changes(const std::optional<fs::path>& path, std::string_view app, const Json& changes) {
    if (!path) {
        throw Error("The Heroic app name " + Json(std::string(app)).dump() +
                    " is not a usable file name, so its settings cannot be saved.");
    }
    Json doc = Json::object();
    const JsonFile file = load_json(*path);
    if (file.exists) {
        const auto bytes = base::files::read_file(*path);
        const bool empty_file = bytes && blank(*bytes);
        if (!empty_file && (!file.value || !file.value->is_object())) {
            // The real cause: no permission, a link to nothing, or text that is no JSON object.
            const std::string why = file.value ? "it is not a JSON object" : file.why.empty() ? "it is not valid JSON" : file.why;
            throw Error(path->string() + " could not be read (" + why + "), so it was left as it is.");
        }
        if (!empty_file) doc = *file.value;
        const fs::path single = path->string() + ".bak";
        base::files::back_up(*path, single, base::files::Existing::replace);
        // The single .bak holds only the state before the last save; the dated copies keep
        // every earlier one. Their names end in ".bak", never ".json": Heroic reads every
        // .json file in GamesConfig.
        base::files::back_up_dated(*path, std::string(app), '_', ".json.bak", single);
    } else {
        // Nothing of the game's own before this first write: that is a state to go back to too.
        base::files::make_folder(path->parent_path(), "");
        base::files::back_up_absent(*path, std::string(app), '_', ".json.bak", "{}\n");
    }

    const std::string name(app);
    Json own = doc.contains(name) && doc[name].is_object() ? doc[name] : Json::object();
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null()) {
            own.erase(key);
        } else {
            own[key] = value;
        }
    }
    doc[name] = std::move(own);
    if (!doc.contains("version")) doc["version"] = "v0";
    if (!doc.contains("explicit")) doc["explicit"] = true;

    const std::string text = dump(doc, *path);
    base::files::make_folder(path->parent_path(), "");
    base::files::write_atomic(*path, text);
}

bool listed(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// What the write changes in the game's own object (a null value takes the key out), and which
// of its keys Kestrune added and are still there afterwards.
struct Plan {
    Json changes = Json::object();
    std::vector<std::string> created;
};

Plan plan_write(const fs::path& root, std::string_view app, const launch::Parts& parts, const std::vector<std::string>& created) {
    const auto path = config_path(root, app);
    const Json own = path ? own_settings_in(*path, app).value_or(Json::object()) : Json::object();
    // config.json and the built-in defaults are read once for the whole plan, not again for
    // every key compared below.
    const Json builtin = builtin_defaults(root);
    const Json defaults = default_settings(root);
    const Json old = layered_settings(builtin, defaults, own);
    const Json values = new_values(old, parts);
    Plan plan;
    for (const auto& [key, value] : values.items()) {
        const bool ours = !own.contains(key) || listed(created, key);
        if (same_value(value, json_member(old, key))) {
            if (ours && own.contains(key)) plan.created.push_back(key);
            continue;
        }
        if (ours && own.contains(key)) {
            // A key Kestrune added goes again once the game would get the same without it: an
            // emptied wrapper list is Heroic's own empty default, a list equal to config.json's
            // keeps following config.json.
            Json without = own;
            without.erase(key);
            Json with = own;
            with[key] = value;
            if (same_value(json_member(layered_settings(builtin, defaults, without), key),
                           json_member(layered_settings(builtin, defaults, with), key))) {
                plan.changes[key] = nullptr;
                continue;
            }
        }
        plan.changes[key] = value;
        if (ours) plan.created.push_back(key);
    }
    // Keys added earlier that this write does not touch stay added.
    for (const auto& key : created) {
        if (own.contains(key) && !values.contains(key) && !listed(plan.created, key)) plan.created.push_back(key);
    }
    return plan;
}

std::optional<bool> write_checked(const fs::path& root, std::string_view app, const launch::Parts& parts,
                                  const std::function<bool()>& unchanged, const std::vector<std::string>& created) {
    const auto path = config_path(root, app);
    // Held from the read through the rename, so what another writer saved meanwhile is what
    // the changes are worked out against and kept.
    std::optional<base::files::FileLock> lock;
    if (path) lock.emplace(*path);
    // Parts made from settings another writer has changed since would put back what they
    // were made from.
    if (unchanged && !unchanged()) return std::nullopt;
    const Plan plan = plan_write(root, app, parts, created);
    if (plan.changes.empty()) return false;

    store_changes(path, app, plan.changes);
    return true;
}

}  // namespace

bool set_wine_version(const fs::path& root, std::string_view app, const std::optional<Json>& version) {
    const auto path = config_path(root, app);
    std::optional<base::files::FileLock> lock;
    if (path) lock.emplace(*path);
    const Json own = path ? own_settings_in(*path, app).value_or(Json::object()) : Json::object();
    const Json& old = json_member(own, "wineVersion");
    if (version ? same_value(old, *version) : old.is_null()) return false;
    store_changes(path, app, Json{{"wineVersion", version ? *version : Json()}});
    return true;
}

bool write(const fs::path& root, std::string_view app, const launch::Parts& parts) {
    return *write_checked(root, app, parts, {}, {});
}

std::optional<bool> write(const fs::path& root, std::string_view app, const launch::Parts& parts,
                          const std::function<bool()>& unchanged) {
    return write_checked(root, app, parts, unchanged, {});
}

std::optional<bool> write(const fs::path& root, std::string_view app, const launch::Parts& parts,
                          const std::function<bool()>& unchanged, const std::vector<std::string>& created) {
    return write_checked(root, app, parts, unchanged, created);
}

std::vector<std::string> created_keys_after(const fs::path& root, std::string_view app, const launch::Parts& parts,
                                            const std::vector<std::string>& created) {
    // A file that cannot be read is not written either: nothing is added to it.
    const auto path = config_path(root, app);
    if (!path) return created;
    if (const JsonFile file = load_json(*path); file.exists && !(file.value && file.value->is_object())) {
        const auto bytes = base::files::read_file(*path);
        if (!bytes || !blank(*bytes)) return created;
    }
    return plan_write(root, app, parts, created).created;
}

}  // namespace kestrune::heroic
