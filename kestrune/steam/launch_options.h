#pragma once

#include "kestrune/steam/keyvalues.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Each game's launch-options string and play numbers, kept by Steam per account in
// <root>/userdata/<user id>/config/localconfig.vdf under
// UserLocalConfigStore → Software → Valve → Steam → apps → <app id>. A non-Steam shortcut's
// block there is keyed by its unsigned 32-bit id.
//
// Steam rewrites this file from memory when it exits, so the writers must only run while
// Steam is closed; the callers make sure of that.
namespace kestrune::steam {

namespace fs = std::filesystem;

fs::path get_localconfig_path(const fs::path& root, const std::string& user_id);

// The "apps" block, or null together with a two-line text saying which key of the chain is
// missing and which keys its parent holds.
std::pair<const keyvalues::Block*, std::string> find_apps_node(const keyvalues::Block& tree);

// App id → launch string, for every game whose string is not empty, as stored (not trimmed).
// Never throws; logs a "[steam_utils]" line for a missing or unreadable file.
std::map<std::string, std::string> get_all_launch_options(const fs::path& root, const std::string& user_id);

// Stores one game's string, trimmed; an empty or blank string removes the game's
// launch-options key. Backs the file up first. Throws kestrune::Error.
void set_launch_options(const fs::path& root, const std::string& user_id, const std::string& app_id,
                        const std::string& text);

// Several games at once (app id → string; empty clears): one backup, one parse, one write.
// An empty map touches nothing. Throws kestrune::Error.
void set_launch_options_batch(const fs::path& root, const std::string& user_id,
                              const std::map<std::string, std::string>& changes);

// The same, for strings worked out from those read earlier (`read`: app id → string as
// get_all_launch_options gave it; a game missing from it had none). Under the file's lock a
// game is written only while the file still holds the string its new one was made from;
// a game another writer changed meanwhile is left as the file holds it, and the app ids of
// those games are returned. Nothing is written (and no backup made) when every game was left.
// Throws kestrune::Error.
std::vector<std::string> set_launch_options_batch(const fs::path& root, const std::string& user_id,
                                                  const std::map<std::string, std::string>& changes,
                                                  const std::map<std::string, std::string>& read);

struct PlayStats {
    std::int64_t last = 0;     // LastPlayed, Unix time in seconds
    std::int64_t minutes = 0;  // Playtime
    std::int64_t recent = 0;   // Playtime2wks, minutes in the last two weeks

    bool operator==(const PlayStats&) const = default;
};

// App id → play numbers, for every game with at least one non-zero number. Never throws.
std::map<std::string, PlayStats> get_play_stats(const fs::path& root, const std::string& user_id);

}  // namespace kestrune::steam
