// The community profiles and their name index.

#include "kestrune/service/game_profiles.h"

#include "kestrune/launch/profiles.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kestrune::service {

// Loads the community profiles into the core and finds the one for a game. The name index maps to
// app ids, not to profiles, so it is rebuilt from the new map on every reload; otherwise it could
// name ids that are gone. A Steam game goes straight to the map by its key, while others pass
// through the index first.
void reload_profiles(Core& core) {
    auto loaded = launch::load_profiles(core.profiles_dir());
    core.profiles = std::move(loaded.by_app_id);
    core.profile_errors = std::move(loaded.errors);
    core.name_index = profile_name_index(core.profiles);
}

std::map<std::string, std::string> profile_name_index(const std::map<std::string, Json>& profiles) {
    // Profiles are walked in the order they were loaded: by file name.
    std::vector<std::pair<std::string, const std::string*>> order;
    for (const auto& [app_id, profile] : profiles) {
        const auto file = profile.find("_file");
        // The pointers refer to the map's own keys, valid while it is unchanged. A profile without
        // a file name sorts first, under an empty string.
        order.emplace_back(file != profile.end() && file->is_string() ? file->get<std::string>() : std::string(), &app_id);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::map<std::string, std::string> index;
    const auto claim = [&](const Json& name, const std::string& app_id) {
        if (!name.is_string()) return;
        std::string normal = games::normalize_name(name.get<std::string>());
        // emplace never overwrites: if a.json and b.json both claim "foo", the app id from a.json
        // stays.
        if (!normal.empty()) index.emplace(std::move(normal), app_id);
    };
    for (const auto& [file, app_id] : order) {
        const Json& profile = profiles.at(*app_id);
        // Name and aliases are claimed together, so an alias in an earlier file beats a later
        // file's main name.
        if (const auto name = profile.find("name"); name != profile.end()) claim(*name, *app_id);
        if (const auto aliases = profile.find("aliases"); aliases != profile.end() && aliases->is_array()) {
            for (const auto& alias : *aliases) claim(alias, *app_id);
        }
    }
    return index;
}

std::optional<Json> profile_for(const Core& core, const games::Game& game) {
    std::string app_id;
    if (game.source == games::Source::steam) {
        app_id = game.key;
    } else {
        const auto found = core.name_index.find(games::normalize_name(game.name));
        if (found == core.name_index.end()) return std::nullopt;
        app_id = found->second;
    }
    const auto profile = core.profiles.find(app_id);
    if (profile == core.profiles.end()) return std::nullopt;
    return profile->second;
}

}  // namespace kestrune::service
