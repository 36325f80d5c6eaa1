#include "kestrune/launch/options.h"

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/json_read.h"
#include "kestrune/base/text.h"
#include "kestrune/launch/lookup.h"

#include <algorithm>

namespace kestrune::options {

namespace fs = std::filesystem;

namespace {

using text::is_digit;
using text::upper;
using launch::lookup::text_field;

bool is_word_char(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// `word` in `text` with no word character on either side.
bool has_word(std::string_view text, std::string_view word) {
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool left = at == 0 || !is_word_char(text[at - 1]);
        const size_t end = at + word.size();
        const bool right = end >= text.size() || !is_word_char(text[end]);
        if (left && right) return true;
    }
    return false;
}

const Json* find_definition(std::string_view id, const Json& definitions) {
    if (!definitions.is_object()) return nullptr;
    const auto found = definitions.find(std::string(id));
    if (found == definitions.end() || !found->is_object()) return nullptr;
    return &*found;
}

// Keeps the file's own GameMode wrapper and label, so a later adaptation with other tools
// installed can return to them.
void adapt_gamemode(Json& gamemode, const process::Lookup& lookup) {
    if (!gamemode.contains("_file_command_prefix")) gamemode["_file_command_prefix"] = gamemode.value("command_prefix", Json());
    if (!gamemode.contains("_file_label")) gamemode["_file_label"] = gamemode.value("label", Json());
    gamemode["command_prefix_aliases"] = Json::array({"gamemoderun", "game-performance"});
    const auto restore = [&](const char* key, const char* stash) {
        if (gamemode[stash].is_null()) {
            gamemode.erase(key);
        } else {
            gamemode[key] = gamemode[stash];
        }
    };
    restore("label", "_file_label");
    if (process::installed(lookup, "game-performance")) {
        gamemode["command_prefix"] = "game-performance";
        gamemode["label"] = "Performance Mode (game-performance)";
    } else if (process::installed(lookup, "gamemoderun")) {
        gamemode["command_prefix"] = "gamemoderun";
    } else {
        restore("command_prefix", "_file_command_prefix");
    }
}

void mark_missing_programs(Json& definitions, const process::Lookup& lookup) {
    for (auto& [id, definition] : definitions.items()) {
        if (!definition.is_object()) continue;
        const std::string prefix = text_field(definition, "command_prefix");
        const auto words = text::words(prefix);
        if (words.empty()) continue;
        const std::string program(words.front());
        if (process::installed(lookup, program)) {
            definition.erase("_missing_binary");
        } else {
            definition["_missing_binary"] = program;
        }
    }
}

void adapt_mlfg(Json& mlfg, const std::string& generation) {
    mlfg.erase("_unsupported");
    if (mlfg.contains("env_vars") && mlfg["env_vars"].is_object()) mlfg["env_vars"].erase("DXIL_SPIRV_CONFIG");
    if (generation == "old" || generation == "rdna2") {
        mlfg["_unsupported"] = "FSR 4 frame generation needs a Radeon RX 7000 or RX 9000 card.";
    } else if (generation == "rdna3") {
        if (!mlfg.contains("env_vars") || !mlfg["env_vars"].is_object()) mlfg["env_vars"] = Json::object();
        mlfg["env_vars"]["DXIL_SPIRV_CONFIG"] = "wmma_rdna3_workaround";
    }
}

// FSR 4 on a Radeon RX 7000 needs its own switch in GE-Proton and a shader workaround in
// Proton-CachyOS; both are written, so the option works with either. A plain
// PROTON_FSR4_UPGRADE=1 written elsewhere still reads as the option, and saving it adds the rest.
void adapt_fsr4(Json& fsr4, const std::string& generation) {
    static const Json plain = Json::array({Json::object({{"PROTON_FSR4_UPGRADE", "1"}})});
    fsr4.erase("_unsupported");
    if (fsr4.contains("env_vars") && fsr4["env_vars"].is_object()) {
        fsr4["env_vars"].erase("PROTON_FSR4_RDNA3_UPGRADE");
        fsr4["env_vars"].erase("DXIL_SPIRV_CONFIG");
    }
    if (fsr4.value("env_aliases", Json()) == plain) fsr4.erase("env_aliases");
    if (generation == "old") {
        fsr4["_unsupported"] = "FSR 4 needs a Radeon RX 6000 or newer card.";
    } else if (generation == "rdna3") {
        if (!fsr4.contains("env_vars") || !fsr4["env_vars"].is_object()) fsr4["env_vars"] = Json::object();
        fsr4["env_vars"]["PROTON_FSR4_RDNA3_UPGRADE"] = "1";
        fsr4["env_vars"]["DXIL_SPIRV_CONFIG"] = "wmma_rdna3_workaround";
        if (!fsr4.contains("env_aliases")) fsr4["env_aliases"] = plain;
    }
}

double group_order(const Json& group) {
    if (!group.is_object()) return 99;
    const auto found = group.find("order");
    return found != group.end() && found->is_number() ? found->get<double>() : 99;
}

bool listed(const Json& list, std::string_view word) {
    if (!list.is_array()) return false;
    return std::any_of(list.begin(), list.end(), [&](const Json& item) { return item.is_string() && item.get<std::string>() == word; });
}

}  // namespace

const std::vector<SimpleGroup> DEFAULT_SIMPLE_GROUPS = {
    {"perf", "Better performance", "Gives the game priority on your CPU for smoother frame rates.", {"gamemode"}},
    {"stutter", "Fix stuttering", "Caches graphics shaders so the game stutters less.", {"mesa_shader_cache_10g"}},
    {"overlay", "Show FPS overlay", "Live frame rate and system stats on top of the game.", {"mangohud"}},
};

const std::vector<std::string> CATEGORY_ORDER = {"performance", "overlay", "graphics", "proton", "mods", "wine", "audio", "debug"};

const std::map<std::string, std::string> CATEGORY_LABELS = {
    {"performance", "Performance"}, {"overlay", "Overlay"}, {"graphics", "Graphics & DXVK"},
    {"proton", "Proton tweaks"},    {"mods", "Mod support"}, {"wine", "Wine"},
    {"audio", "Audio"},             {"debug", "Debug & logging"},
};

Json load_db(const fs::path& path) {
    const auto bytes = files::read_file(path);
    if (!bytes) throw Error("The launch-option database " + path.string() + " could not be read.");
    Json database = Json::parse(*bytes, nullptr, false);
    if (database.is_discarded() || !database.is_object()) {
        throw Error("The launch-option database " + path.string() + " is not a valid JSON object.");
    }
    return database;
}

const Json& definitions(const Json& database) {
    static const Json empty = Json::object();
    if (!database.is_object()) return empty;
    const auto found = database.find("launch_options");
    return found != database.end() && found->is_object() ? *found : empty;
}

Json& definitions(Json& database) {
    if (!database.is_object()) database = Json::object();
    Json& found = database["launch_options"];
    if (!found.is_object()) found = Json::object();
    return found;
}

bool gpu_compatible(const Json& definition, const GpuInfo& gpu) {
    const std::string& vendor = gpu.vendor;
    if (vendor != "nvidia" && vendor != "amd" && vendor != "intel") return true;
    const std::string wanted = text_field(definition, "gpu", "any");
    if (wanted == "nvidia" || wanted == "amd" || wanted == "intel") return wanted == vendor;
    if (wanted == "amd_intel") return vendor == "amd" || vendor == "intel";
    if (wanted == "amd_nvidia") return vendor == "amd" || vendor == "nvidia";
    return true;
}

std::string amd_generation(std::string_view gpu_name) {
    const std::string name = upper(gpu_name);
    for (size_t at = name.find("RX"); at != std::string::npos; at = name.find("RX", at + 1)) {
        size_t i = at + 2;
        while (i < name.size() && (name[i] == ' ' || name[i] == '\t' || name[i] == '\n' || name[i] == '\r' ||
                                   name[i] == '\f' || name[i] == '\v')) {
            ++i;
        }
        size_t digits = 0;
        while (i + digits < name.size() && is_digit(name[i + digits])) ++digits;
        if (digits == 3) return "old";
        if (digits == 4) {
            switch (name[i]) {
                case '9': return "rdna4";
                case '7': return "rdna3";
                case '6': return "rdna2";
                default: return "old";
            }
        }
    }
    if (has_word(name, "VEGA") || name.find("RADEON VII") != std::string::npos || has_word(name, "R9") || has_word(name, "R7")) {
        return "old";
    }
    return {};
}

void adapt_options_to_system(Json& definitions, const process::Lookup& lookup, const GpuInfo& gpu,
                             const std::optional<fs::path>& log_dir) {
    if (!definitions.is_object()) return;
    if (definitions.contains("gamemode") && definitions["gamemode"].is_object()) adapt_gamemode(definitions["gamemode"], lookup);
    mark_missing_programs(definitions, lookup);
    if (log_dir && definitions.contains("proton_log") && definitions["proton_log"].is_object()) {
        Json& log = definitions["proton_log"];
        log["env_vars"] = Json::object({{"PROTON_LOG", "1"}, {"PROTON_LOG_DIR", log_dir->string()}});
        log["env_aliases"] = Json::array({Json::object({{"PROTON_LOG", "1"}})});
    }
    const std::string generation = gpu.vendor == "amd" ? amd_generation(gpu.name) : std::string();
    if (definitions.contains("fsr4_upgrade") && definitions["fsr4_upgrade"].is_object()) adapt_fsr4(definitions["fsr4_upgrade"], generation);
    if (definitions.contains("mlfg_upgrade") && definitions["mlfg_upgrade"].is_object()) adapt_mlfg(definitions["mlfg_upgrade"], generation);
}

std::vector<SimpleGroup> build_simple_groups(const Json& database) {
    const Json groups = database.is_object() ? database.value("simple_groups", Json()) : Json();
    if (!groups.is_object() || groups.empty()) return DEFAULT_SIMPLE_GROUPS;
    std::vector<std::pair<std::string, const Json*>> sorted;
    for (const auto& [id, group] : groups.items()) sorted.emplace_back(id, &group);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return group_order(*a.second) < group_order(*b.second); });
    const Json& defs = definitions(database);
    std::vector<SimpleGroup> out;
    for (const auto& [id, group] : sorted) {
        SimpleGroup built{id, text_field(*group, "label", id), text_field(*group, "description"), {}};
        for (const auto& [option, definition] : defs.items()) {
            const auto group_of = definition.is_object() ? definition.find("simple_group") : definition.end();
            if (group_of != definition.end() && group_of->is_string() && group_of->get<std::string>() == id) {
                built.options.push_back(option);
            }
        }
        if (!built.options.empty()) out.push_back(std::move(built));
    }
    return out.empty() ? DEFAULT_SIMPLE_GROUPS : out;
}

bool usable(std::string_view id, const Json& definitions, const GpuInfo& gpu) {
    const Json* definition = find_definition(id, definitions);
    if (!definition || !gpu_compatible(*definition, gpu)) return false;
    return !truthy(definition->value("_missing_binary", Json())) && !truthy(definition->value("_unsupported", Json())) &&
           !truthy(definition->value("obsolete", Json()));
}

std::string env_needs(std::string_view variable) {
    const auto starts = [&](std::string_view prefix) { return variable.substr(0, prefix.size()) == prefix; };
    if (starts("PROTON_") || variable == "DXIL_SPIRV_CONFIG") return "proton";
    if (starts("DXVK_") || starts("VKD3D_") || starts("WINEDLLOVERRIDES") || starts("WINE_")) return "windows";
    return "any";
}

std::string option_needs(const Json& definition) {
    const std::string runtime = text_field(definition, "runtime");
    if (runtime == "proton" || runtime == "windows" || runtime == "native" || runtime == "any") return runtime;
    bool windows = false;
    const Json env = definition.is_object() ? definition.value("env_vars", Json::object()) : Json::object();
    if (env.is_object()) {
        for (const auto& [variable, value] : env.items()) {
            const std::string needs = env_needs(variable);
            if (needs == "proton") return "proton";
            windows = windows || needs == "windows";
        }
    }
    return windows ? "windows" : "any";
}

bool runtime_ok(const Json& definition, std::string_view runtime) {
    const std::string needs = option_needs(definition);
    if (needs == "proton") return runtime == "proton";
    if (needs == "windows") return runtime == "proton" || runtime == "wine";
    if (needs == "native") return runtime == "native";
    return true;
}

bool source_ok(const Json& definition, std::string_view source) {
    const Json sources = definition.is_object() ? definition.value("only_sources", Json::array()) : Json::array();
    if (!sources.is_array() || sources.empty()) return true;
    return listed(sources, source);
}

std::string runtime_reason(const Json& definition, std::string_view runtime, std::string_view source) {
    if (!source.empty() && !source_ok(definition, source)) return "Not needed here — Proton already has this on.";
    if (runtime_ok(definition, runtime)) return {};
    if (option_needs(definition) == "native") return "Only for native Linux games.";
    if (runtime == "native") return "Only for Windows games — this one runs natively on Linux.";
    return "Only works when the game runs with Proton, not plain Wine.";
}

std::string unavailable_reason(std::string_view id, const Json& definitions) {
    const Json* definition = find_definition(id, definitions);
    if (!definition) return {};
    const Json obsolete = definition->value("obsolete", Json());
    if (truthy(obsolete)) return "No longer needed — " + json_text(obsolete) + " You can turn it off.";
    const Json unsupported = definition->value("_unsupported", Json());
    if (truthy(unsupported)) return json_text(unsupported);
    const Json missing = definition->value("_missing_binary", Json());
    if (truthy(missing)) return "Needs '" + json_text(missing) + "' — see Settings → Optional tools.";
    return {};
}

}  // namespace kestrune::options
