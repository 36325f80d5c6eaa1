#pragma once

#include "kestrune/launch/launch.h"
#include "kestrune/launch/option_db.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A game's earlier settings, taken from the backups every save leaves beside the launcher's
// file: Steam's dated copies of localconfig.vdf (launch options), config.vdf (Proton) and
// shortcuts.vdf (a non-Steam game's launch options), Heroic's and Lutris's <file>.bak and their
// dated copies. Listing reads them and never throws; restoring takes only the one game's entry
// out of a backup and saves it like any edit (the service's `restore`).
namespace kestrune::service {

namespace fs = std::filesystem;

// One backup of a launcher file that may hold the game's settings.
struct Backup {
    fs::path path;
    std::string time;  // "YYYY-MM-DD HH:MM:SS", local time: the name's time stamp, else the file's
    // What differs from the current settings, one line each, then → now ("Frame cap 60 → off");
    // empty when the backup holds the settings the game has now.
    std::vector<std::string> differs;
    bool usable = true;
    std::string reason;  // why not, one sentence, when not usable
    std::string file;    // the launcher file it is a copy of ("localconfig.vdf", "<app>.json", …)
    std::int64_t seconds = 0;  // the same time as `time`, as Unix seconds, for ordering
};

// The lines of Backup::differs between a backup's state (`then`) and the current one (`now`),
// naming options by the database's labels and the valued settings by their names.
std::vector<std::string> state_differences(const launch::GameState& then, const launch::GameState& now,
                                           const launch::OptionDb& options);

// The Proton line of Backup::differs, or absent when both are the same tool. `none` is how a
// game without its own tool is named ("default", or "none" for a non-Steam game).
std::optional<std::string> proton_difference(const std::optional<std::string>& then,
                                             const std::optional<std::string>& now, const std::string& none);

}  // namespace kestrune::service
