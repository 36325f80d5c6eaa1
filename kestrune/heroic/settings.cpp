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

// The old text when it says the same words (see shell_words::same_words), else the words
// quoted and joined.
std::string join_keeping(const Json& old_text, const std::vector<std::string>& words, bool any_order) {
    if (old_text.is_string() && base::shell_words::same_words(old_text.get<std::string>(), words, any_order)) {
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

bool same_wrappers_in_any_order(const Json& a, const Json& b) {
    if (!a.is_array() || !b.is_array() || a.size() != b.size()) return false;
    std::vector<bool> used(b.size(), false);
    for (const auto& item : a) {
        bool found = false;
        for (size_t i = 0; i < b.size() && !found; ++i) {
            if (!used[i] && same_wrapper(item, b[i])) used[i] = found = true;
        }
        if (!found) return false;
    }
    return true;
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
    const Json list = json_member(settings, "enviromentOptions");
    if (!list.is_array()) return tokens;
    for (const auto& entry : list) {
        const std::string key = env_entry_key(entry);
        if (!key.empty()) tokens.push_back(key + "=" + launch::unquote(text_of(json_member(entry, "value"))));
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
    // Upscaling stays off for a game that only limits its frame rate, so its window type,
    // method and sizes stay as the user left them in Heroic.
    const bool upscaling = is_true(old, "enableUpscaling") || map->output_w || map->output_h || map->render_w ||
                           map->render_h || map->fsr || !method.empty();
    std::vector<std::string> extra = map->extra;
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
    gs["additionalOptions"] = join_keeping(json_member(old, "additionalOptions"), extra, false);
    if (map->refresh) {
        gs["enableLimiter"] = true;
        gs["fpsLimiter"] = std::to_string(*map->refresh);
    } else {
        // Without upscaling the limiter's switch is the one that keeps gamescope on.
        gs["enableLimiter"] = !upscaling;
    }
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

Json wrapper_list(const Json& old, const launch::Parts& parts) {
    Json list = Json::array();
    for (const auto& exe : parts.wrappers) list.push_back(Json{{"exe", exe}, {"args", ""}});
    if (parts.passthrough) {
        const Json kept = json_member(*parts.passthrough, "wrappers");
        if (kept.is_array()) {
            for (const auto& entry : kept) list.push_back(entry);
        }
    }
    // The same wrappers, maybe in another order: the user's entries and order stay.
    return same_wrappers_in_any_order(list, old) ? old : list;
}

bool has_any(const std::vector<std::string>& ids, const std::vector<std::string>& wanted) {
    return std::any_of(ids.begin(), ids.end(),
                       [&](const std::string& id) { return std::find(wanted.begin(), wanted.end(), id) != wanted.end(); });
}

Json new_values(const Json& old, const launch::Parts& parts) {
    Json values = Json::object();
    values["enviromentOptions"] = env_list(json_member(old, "enviromentOptions"), parts.env);
    values["wrapperOptions"] = wrapper_list(json_member(old, "wrapperOptions"), parts);
    std::vector<std::string> args;
    for (const auto& arg : parts.args) args.push_back(launch::unquote(arg));
    values["launcherArgs"] = join_keeping(json_member(old, "launcherArgs"), args, true);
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
    Json kept = Json::array();
    if (const Json wrappers = json_member(s, "wrapperOptions"); wrappers.is_array()) {
        for (const auto& entry : wrappers) {
            if (!entry.is_object()) continue;
            const std::string exe = text_of(json_member(entry, "exe"));
            if (exe.empty()) continue;
            const std::string args = text_of(json_member(entry, "args"));
            if (blank(args) && known_wrapper && known_wrapper(exe)) {
                stored.pre.push_back(exe);
            } else {
                kept.push_back(Json{{"exe", exe}, {"args", args}});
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
    stored.passthrough = Json{{"wrappers", kept}, {"nvidia_prime", is_true(s, "nvidiaPrime")}};
    return result;
}

namespace {

std::optional<bool> write_checked(const fs::path& root, std::string_view app, const launch::Parts& parts,
                                  const std::function<bool()>& unchanged) {
    const auto path = config_path(root, app);
    // Held from the read through the rename, so what another writer saved meanwhile is what
    // the changes are worked out against and kept.
    std::optional<base::files::FileLock> lock;
    if (path) lock.emplace(*path);
    // Parts made from settings another writer has changed since would put back what they
    // were made from.
    if (unchanged && !unchanged()) return std::nullopt;
    const Json old = effective_settings(root, app);
    const Json values = new_values(old, parts);
    Json changes = Json::object();
    for (const auto& [key, value] : values.items()) {
        if (!same_value(value, json_member(old, key))) changes[key] = value;
    }
    if (changes.empty()) return false;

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
    }

    const std::string name(app);
    Json own = doc.contains(name) && doc[name].is_object() ? doc[name] : Json::object();
    for (const auto& [key, value] : changes.items()) own[key] = value;
    doc[name] = std::move(own);
    if (!doc.contains("version")) doc["version"] = "v0";
    if (!doc.contains("explicit")) doc["explicit"] = true;

    const std::string text = dump(doc, *path);
    base::files::make_folder(path->parent_path(), "");
    base::files::write_atomic(*path, text);
    return true;
}

}  // namespace

bool write(const fs::path& root, std::string_view app, const launch::Parts& parts) {
    return *write_checked(root, app, parts, {});
}

std::optional<bool> write(const fs::path& root, std::string_view app, const launch::Parts& parts,
                          const std::function<bool()>& unchanged) {
    return write_checked(root, app, parts, unchanged);
}

}  // namespace kestrune::heroic
