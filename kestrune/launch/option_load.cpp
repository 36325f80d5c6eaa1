/*
 * Turns the launch-option JSON into option definitions and the groups of the simple view.
 * load_option_db reads the file, parses it and throws when the result is not an object. Below that
 * level nothing here throws by itself: a text of the wrong type falls back to a default, and an
 * entry of the wrong type is skipped. Definitions are read before groups, because a group lists no
 * options of its own in the file; it is filled from the definitions that name it.
 */
#include "kestrune/launch/option_load.h"

#include "kestrune/base/json_parse.h"
#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/json_read.h"
#include "kestrune/launch/options.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace kestrune::launch {

namespace {

using Json = nlohmann::ordered_json;

// The member as text, or `fallback` when it is missing or of another type.
std::string text_or(const Json& object, const char* key, std::string_view fallback = {}) {
    const Json& value = json_member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

// An object of variables, in file order, every value as text (a number 1 is "1").
values::Env env_of(const Json& object) {
    values::Env out;
    if (!object.is_object()) return out;
    for (auto it = object.begin(); it != object.end(); ++it) out.emplace_back(it.key(), json_text(it.value()));
    return out;
}

// Entries that are not objects are dropped, while an empty object stays in the list as an empty
// set. Anything but an array gives no sets.
std::vector<values::Env> env_sets(const Json& list) {
    std::vector<values::Env> out;
    if (!list.is_array()) return out;
    for (const Json& set : list) {
        if (set.is_object()) out.push_back(env_of(set));
    }
    return out;
}

// "any" among the texts.
bool names_any(const std::vector<std::string>& texts) {
    return std::find(texts.begin(), texts.end(), "any") != texts.end();
}

// The vendors the texts name, in their order; a text that names none is left out.
std::vector<proton::Vendor> proton_vendors(const std::vector<std::string>& texts) {
    std::vector<proton::Vendor> out;
    for (const std::string& text : texts) {
        if (const auto vendor = proton::vendor_from_text(text)) out.push_back(*vendor);
    }
    return out;
}

// A single vendor may be given as text; a missing value, one of another type, or "any" among
// the vendors allows any.
std::optional<std::vector<proton::Vendor>> proton_builds(const Json& value) {
    std::vector<std::string> texts;
    if (value.is_string()) {
        texts.push_back(value.get<std::string>());
    } else if (value.is_array()) {
        for (const Json& build : value) {
            if (build.is_string()) texts.push_back(build.get<std::string>());
        }
    } else {
        return std::nullopt;
    }
    // This has to look at the raw texts: "any" is not a vendor text, so proton_vendors would drop
    // it and the allowance would be lost. ["ge", "any"] gives an absent value, ["ge", "other"]
    // gives just ge, and ["other"] gives a list that is present but empty, which is not the same
    // as absent.
    if (names_any(texts)) return std::nullopt;
    return proton_vendors(texts);
}

OptionDef read_definition(const std::string& id, const Json& object) {
    OptionDef definition;
    definition.id = id;
    definition.label = text_or(object, "label");
    // An empty label counts as missing, so an option has its id as label when the file gives no
    // usable text.
    if (definition.label.empty()) definition.label = id;
    definition.description = text_or(object, "description");
    definition.category = text_or(object, "category");
    if (definition.category.empty()) definition.category = "debug";
    definition.env = env_of(json_member(object, "env_vars"));
    definition.env_aliases = env_sets(json_member(object, "env_aliases"));
    definition.command_prefix = text_or(object, "command_prefix");
    definition.command_prefix_aliases = json_text_list(object, "command_prefix_aliases");
    definition.game_args = text_or(object, "game_args");
    definition.gpu = text_or(object, "gpu", "any");
    // A missing "runtime" arrives as "" and, like an unknown word, names nothing. Then `needs`
    // keeps its default and `runtime_given` is not set, so a runtime the file states can be told
    // from the default, even when both are the same.
    if (const auto named = needs_from_text(text_or(object, "runtime"))) {
        definition.needs = *named;
        definition.runtime_given = true;
    }
    definition.only_sources = json_text_list(object, "only_sources");
    // The truthy test comes first, so a value such as false does not become the text of a reason;
    // the option then has no `obsolete` at all.
    if (const Json& obsolete = json_member(object, "obsolete"); truthy(obsolete)) definition.obsolete = json_text(obsolete);
    definition.requires_tool = text_or(object, "requires_tool");
    definition.bundled_in = proton_vendors(json_text_list(object, "bundled_in"));
    definition.conflicts_with = json_text_list(object, "conflicts_with");
    definition.compatible_proton = proton_builds(json_member(object, "compatible_proton"));
    definition.simple_group = text_or(object, "simple_group");
    return definition;
}

double group_order(const Json& group) {
    const Json& order = json_member(group, "order");
    return order.is_number() ? order.get<double>() : 99;
}

std::vector<SimpleGroup> groups_of(const Json& database, const OptionDb& options) {
    const Json& groups = json_member(database, "simple_groups");
    if (!groups.is_object() || groups.empty()) return DEFAULT_SIMPLE_GROUPS;
    // Sorting moves ids and pointers instead of whole JSON values. The pointers lead into
    // `database`, which must stay unchanged until the loop below is done.
    std::vector<std::pair<std::string, const Json*>> sorted;
    for (auto it = groups.begin(); it != groups.end(); ++it) sorted.emplace_back(it.key(), &it.value());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return group_order(*a.second) < group_order(*b.second); });
    std::vector<SimpleGroup> out;
    for (const auto& [id, group] : sorted) {
        SimpleGroup built{id, text_or(*group, "label", id), text_or(*group, "description"), {}};
        for (const OptionDef& definition : options.all()) {
            // The test for an empty name keeps a group whose key is "" from collecting the options
            // that belong to no group.
            if (!definition.simple_group.empty() && definition.simple_group == id) built.options.push_back(definition.id);
        }
        if (!built.options.empty()) out.push_back(std::move(built));
    }
    return out.empty() ? DEFAULT_SIMPLE_GROUPS : out;
}

}  // namespace

LoadedOptions load_option_db(const std::filesystem::path& path) {
    const auto bytes = base::files::read_file(path);
    if (!bytes) throw Error("The launch-option database " + path.string() + " could not be read.");
    const Json database = base::json::parse<Json>(*bytes);
    if (database.is_discarded() || !database.is_object()) {
        throw Error("The launch-option database " + path.string() + " is not a valid JSON object.");
    }
    LoadedOptions out;
    out.options = read_option_db(json_member(database, "launch_options"));
    // Must follow the line above: groups_of looks for members in the options already read, and
    // with none it would return the default groups.
    out.simple_groups = groups_of(database, out.options);
    return out;
}

OptionDb read_option_db(const Json& launch_options) {
    std::vector<OptionDef> definitions;
    if (!launch_options.is_object()) return OptionDb(std::move(definitions));
    definitions.reserve(launch_options.size());
    for (auto it = launch_options.begin(); it != launch_options.end(); ++it) {
        if (it->is_object()) definitions.push_back(read_definition(it.key(), it.value()));
    }
    return OptionDb(std::move(definitions));
}

// Reads the definitions again from the same object, so it needs no earlier call; load_option_db
// goes to groups_of directly with the options it already has.
std::vector<SimpleGroup> build_simple_groups(const Json& database) {
    return groups_of(database, read_option_db(json_member(database, "launch_options")));
}

}  // namespace kestrune::launch
