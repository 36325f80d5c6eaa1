#pragma once

#include "kestrune/steam/keyvalues.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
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

// How a write reports itself: one game's save names the backup and the game, a batch counts.
enum class WriteReport { one_game, batch };

// A write of launch options: app id → new string (trimmed when stored; empty or blank removes
// the game's launch-options key), and, when the strings were worked out from those read
// earlier, `made_from`: app id → the string as get_all_launch_options gave it (a game missing
// from it had none).
struct LaunchOptionsWrite {
    std::map<std::string, std::string> changes;
    std::optional<std::map<std::string, std::string>> made_from;
    WriteReport report = WriteReport::batch;
};

// What a write did: app id → the string the file now holds for each game written (empty when
// cleared), and the app ids of the games left as the file holds them because another writer
// changed their string after it was read.
struct LaunchOptionsWritten {
    std::map<std::string, std::string> written;
    std::vector<std::string> left;

    bool operator==(const LaunchOptionsWritten&) const = default;
};

// The one writer of localconfig.vdf's launch options, for a single save and for a batch alike.
// Under the file's lock it reads and parses the file once, leaves every game whose string is no
// longer the one in `made_from`, backs the file up and writes it once. Nothing is written (and
// no backup made) when no game is left to write; an empty write touches nothing.
// Throws kestrune::Error.
LaunchOptionsWritten write_launch_options(const fs::path& root, const std::string& user_id, const LaunchOptionsWrite& write);

// One game's string, written whatever the file holds for it now.
void set_launch_options(const fs::path& root, const std::string& user_id, const std::string& app_id,
                        const std::string& text);

// Several games at once, written whatever the file holds for them now.
void set_launch_options_batch(const fs::path& root, const std::string& user_id,
                              const std::map<std::string, std::string>& changes);

// Several games at once, each written only while the file still holds the string in `read`;
// the app ids of the games left.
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
