#pragma once

#include "kestrune/steam/keyvalues.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// appinfo.vdf as Steam's clients write it, in each of its three forms (27, 28, 29), from a
// list of apps and their KeyValues trees (text as type 01, 32-bit integers as type 02, blocks
// as type 00, any other carried value as its own type).
namespace testing_support {

struct AppInfoEntry {
    std::uint32_t app_id = 0;
    kestrune::steam::keyvalues::Block tree;  // holds "appinfo" → {...}
};

std::string appinfo_bytes(int version, const std::vector<AppInfoEntry>& apps);

// Writes <root>/appcache/appinfo.vdf.
void write_appinfo(const std::filesystem::path& root, int version, const std::vector<AppInfoEntry>& apps);

// The tree of the Steam Play manifest: app_mappings (app id → tool) and compat_tools (tool →
// display name), under appinfo → extended.
kestrune::steam::keyvalues::Block steam_play_manifest(const std::vector<std::pair<std::string, std::string>>& mappings,
                                                       const std::vector<std::pair<std::string, std::string>>& tools);

}  // namespace testing_support
