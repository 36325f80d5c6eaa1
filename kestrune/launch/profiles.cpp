/*
 * Reads community profiles and two lists that go with them, and picks the recommendation for a
 * graphics vendor. Profiles pass one shared check, whether they are loaded from the folder or
 * tested as text, so both routes give the same verdict. Loading goes on past a bad file and
 * collects a message for it, while the two lists fall back to an empty set without a message. App
 * ids are brought to text form first, so an id written as a number and one written as text meet
 * under the same key.
 */
#include "kestrune/launch/profiles.h"

#include "kestrune/base/files.h"
#include "kestrune/base/json_parse.h"
#include "kestrune/base/json_read.h"
#include "kestrune/base/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kestrune::launch {

namespace fs = std::filesystem;

namespace {

// Only texts and arrays can hold a recommendation, so a value of any other type counts as empty.
bool non_empty(const Json& value) {
    return (value.is_string() && !value.get<std::string>().empty()) || (value.is_array() && !value.empty());
}

// The number 730 and the text " 730 " both give "730"; a fraction or another type gives "". The
// argument must be a JSON object, as `value` throws on anything else, so callers check that first.
std::string app_id_text(const Json& profile) {
    const Json id = profile.value("app_id", Json());
    if (id.is_string()) return base::text::trimmed(id.get<std::string>());
    if (id.is_number_integer() || id.is_number_unsigned()) return id.dump();
    return {};
}

bool has_name(const Json& profile) {
    const Json& name = json_member(profile, "name");
    return name.is_string() && !name.get_ref<const std::string&>().empty();
}

}  // namespace

namespace {

// Parses a profile and checks it as every profile is checked before it is used; the reason it
// cannot be used, or absent.
std::optional<std::string> read_profile(std::string_view text, Json& profile) {
    std::string why;
    profile = base::json::parse<Json>(text, &why);
    if (profile.is_discarded()) return why == "it is not valid JSON" ? std::string("not valid JSON") : why;
    if (!profile.is_object()) return "not a JSON object";
    const std::string app_id = app_id_text(profile);
    // The app id "0000000" is refused just like an empty one.
    if (app_id.empty() || app_id == "0000000" || !has_name(profile)) return "missing app_id or name";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> profile_problem(std::string_view text) {
    Json profile;
    return read_profile(text, profile);
}

Profiles load_profiles(const fs::path& folder) {
    Profiles out;
    if (!base::files::is_dir(folder)) return out;
    std::error_code ec;
    std::vector<fs::path> found;
    // The error_code overloads keep the walk from throwing. An entry whose type cannot be read is
    // skipped, and the next increment resets `ec`; a failed increment ends the walk, and the files
    // found so far are still loaded.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != ".json" || !it->is_regular_file(ec)) continue;
        if (path.stem().string().rfind('_', 0) == 0) continue;
        found.push_back(path);
    }
    // Directory order is unspecified, and for duplicates the last file wins, so sorting makes the
    // winner predictable. With app id 730 in both a.json and b.json, b.json is used and one error
    // line names both.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    for (const auto& path : found) {
        const std::string file = path.filename().string();
        const auto bytes = base::files::read_file(path);
        if (!bytes) {
            out.errors.push_back(file + ": the file could not be read");
            continue;
        }
        Json profile;
        if (auto problem = read_profile(*bytes, profile)) {
            out.errors.push_back(file + ": " + *problem);
            continue;
        }
        const std::string app_id = app_id_text(profile);
        if (const auto earlier = out.by_app_id.find(app_id); earlier != out.by_app_id.end()) {
            out.errors.push_back(file + ": duplicate of " + earlier->second["_file"].get<std::string>() + " (app_id " + app_id +
                                 ") — using " + file);
        }
        // Set after the check and before the move, replacing any "_file" the profile brought
        // along. The duplicate message above reads it from the stored profile and relies on it
        // being text.
        profile["_file"] = file;
        out.by_app_id[app_id] = std::move(profile);
    }
    return out;
}

std::set<std::string, std::less<>> load_profile_variables(const fs::path& path) {
    std::set<std::string, std::less<>> out;
    const auto bytes = base::files::read_file(path);
    if (!bytes) return out;
    const Json file = base::json::parse<Json>(*bytes);
    if (file.is_discarded() || !file.is_object()) return out;
    for (const auto& name : json_text_list(file, "variables")) {
        if (!name.empty()) out.insert(name);
    }
    return out;
}

std::set<std::string> load_exclusions(const fs::path& path) {
    std::set<std::string> out;
    const auto bytes = base::files::read_file(path);
    if (!bytes) return out;
    const Json file = base::json::parse<Json>(*bytes);
    if (file.is_discarded() || !file.is_object()) return out;
    const Json excluded = file.value("excluded", Json::array());
    if (!excluded.is_array()) return out;
    for (const Json& entry : excluded) {
        if (!entry.is_object()) continue;
        // Only the JSON value true disables an entry; the number 1 or the text "true" does not.
        if (entry.value("_disabled_", Json(false)) == Json(true)) continue;
        const std::string id = app_id_text(entry);
        if (!id.empty()) out.insert(id);
    }
    return out;
}

// Tries the vendor's entry, then "default", then the object's first member. An empty text or array
// under the vendor counts as absent and moves on to "default".
Json resolve_recommended(const Json* profile, system::gpu_detect::Vendor vendor) {
    if (!profile || !profile->is_object()) return "";
    Json chosen = profile->value("recommended", Json(""));
    if (chosen.is_object()) {
        const std::string key(system::gpu_detect::vendor_text(vendor));
        if (chosen.contains(key) && non_empty(chosen[key])) {
            // The library's assignment takes its argument by value, so the member is copied before
            // the object that holds it is replaced.
            chosen = chosen[key];
        } else if (chosen.contains("default") && non_empty(chosen["default"])) {
            chosen = chosen["default"];
        } else if (!chosen.empty()) {
            chosen = chosen.begin().value();
        } else {
            chosen = "";
        }
    }
    // The first member is taken without a look at its type, and "recommended" itself may be of any
    // type, so a number or a nested object is turned into "" here.
    if (chosen.is_string() || chosen.is_array()) return chosen;
    return "";
}

}  // namespace kestrune::launch
