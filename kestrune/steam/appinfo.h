#pragma once

#include "kestrune/steam/keyvalues.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Steam's cache of every app's store data, <root>/appcache/appinfo.vdf, read only for the one
// thing Kestrune needs from it: the Steam Play manifest (app 891390), where Valve forces some
// games onto a given Proton build. Little-endian binary: a magic ('DV\x07 for the oldest form,
// (DV\x07, and )DV\x07 whose keys are indexes into a table of names), the universe, for the
// newest form the offset of that key table, then one entry per app until an app id of 0, each
// a fixed header and one binary KeyValues object. Readers never throw.
namespace kestrune::steam::appinfo {

namespace fs = std::filesystem;

inline constexpr std::uint32_t STEAM_PLAY_MANIFEST = 891390;

inline constexpr std::uint32_t MAGIC_V27 = 0x07564427;
inline constexpr std::uint32_t MAGIC_V28 = 0x07564428;
inline constexpr std::uint32_t MAGIC_V29 = 0x07564429;

fs::path appinfo_path(const fs::path& root);

// The KeyValues of app `app_id` (the tree whose top entry is "appinfo"), or absent when the
// data holds no such app or is not one of the forms above. Other apps are skipped unread.
std::optional<keyvalues::Block> read_app(std::string_view bytes, std::uint32_t app_id);

// Valve's own choice of tool per game: app id → internal tool name, and the tools' names.
struct ValveMapping {
    std::map<std::string, std::string> tools;  // app id → internal tool name
    std::map<std::string, std::string> names;  // internal tool name → display name

    bool operator==(const ValveMapping&) const = default;
};

// appinfo → extended → app_mappings (one entry per app id naming its "tool") and compat_tools
// (the tools with their "display_name"), keys compared without letter case.
ValveMapping valve_mapping(const keyvalues::Block& manifest);

// The mapping from this Steam's appinfo.vdf; empty when the file is missing or unreadable.
ValveMapping read_valve_mapping(const fs::path& root);

}  // namespace kestrune::steam::appinfo
