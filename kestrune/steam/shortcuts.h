#pragma once

#include "kestrune/steam/keyvalues.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The programs added to Steam with "Add a Non-Steam Game", kept per account in the binary
// KeyValues file <root>/userdata/<user id>/config/shortcuts.vdf as one block per shortcut under
// "shortcuts". Other tools add entries there too; everything we do not change is written back
// as it was read, value types and key order included. A running Steam saves its own list over
// the file when it exits, so the writers must only run while Steam is closed.
//
// A shortcut is known outside this file by its unsigned 32-bit id (library keys, the Proton
// mapping in config.vdf, localconfig.vdf, grid art); the file stores the same bits signed.
namespace kestrune::steam::shortcuts {

namespace fs = std::filesystem;

inline constexpr std::array<std::string_view, 5> WINDOWS_EXTS = {".exe", ".bat", ".msi", ".lnk", ".cmd"};

// Launchers whose games are often added to Steam as shortcuts, with the texts in Exe or
// LaunchOptions that give them away, tested in this order.
struct LauncherMarkers {
    std::string_view launcher;
    std::array<std::string_view, 2> markers;
};
inline constexpr std::array<LauncherMarkers, 2> LAUNCHER_MARKERS = {{
    {"heroic", {"heroic://", "heroicgameslauncher"}},
    {"lutris", {"lutris:rungame", "net.lutris.lutris"}},
}};

// Picture kind → file name pattern in the grid folder ("{id}" is the unsigned id).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> GRID_NAMES = {{
    {"cover", "{id}p"},
    {"hero", "{id}_hero"},
}};

struct Shortcut {
    std::string index;            // the entry's key in the "shortcuts" block
    std::uint32_t appid = 0;      // the entry id, unsigned
    std::string name;             // AppName trimmed, else the program's file name without extension
    std::string exe;              // Exe trimmed, surrounding double quotes removed
    std::string start_dir;        // StartDir, the same way
    std::string launch_options;   // as stored
    std::int64_t last_played = 0; // Unix time, 0 if never
    bool hidden = false;
    std::string owner;            // "heroic", "lutris" or empty
    bool windows = false;         // exe ends with one of WINDOWS_EXTS

    bool operator==(const Shortcut&) const = default;
};

fs::path shortcuts_path(const fs::path& root, const std::string& user_id);

// The usable shortcuts in file order; empty (with a "[shortcuts]" line) when the file cannot
// be read.
std::vector<Shortcut> list_shortcuts(const fs::path& root, const std::string& user_id);

// Stores each launch string (trimmed; empty clears the value but keeps the key) in every
// shortcut whose entry id is a key of `changes`. When any id matches no shortcut, nothing is
// written and the error asks the user to restart. One backup and one write per batch.
// Throws kestrune::Error.
void set_launch_options_batch(const fs::path& root, const std::string& user_id,
                              const std::map<std::uint32_t, std::string>& changes);

// The same, for strings worked out from those read earlier (`read`: id → string as
// list_shortcuts gave it; a shortcut missing from it had none). Under the file's lock a
// shortcut is written only while the file still holds the string its new one was made from;
// one another writer changed meanwhile is left as the file holds it, and the ids of those
// shortcuts are returned. Nothing is written (and no backup made) when every one was left.
// Throws kestrune::Error.
std::vector<std::uint32_t> set_launch_options_batch(const fs::path& root, const std::string& user_id,
                                                    const std::map<std::uint32_t, std::string>& changes,
                                                    const std::map<std::uint32_t, std::string>& read);

// Appends a shortcut for the program `exe` and returns its unsigned id. `start_dir` defaults
// to the folder holding `exe`. Creates the file (and its folder) when missing.
// Throws kestrune::Error.
std::uint32_t add_shortcut(const fs::path& root, const std::string& user_id, const std::string& name,
                           const std::string& exe, const std::string& start_dir = {},
                           const std::string& launch_options = {});

// The id add_shortcut would give a shortcut for `exe` named `name` if it were added now, so a
// record of it can be made before the file is written. Throws kestrune::Error when the file
// cannot be read.
std::uint32_t next_shortcut_id(const fs::path& root, const std::string& user_id, const std::string& name,
                               const std::string& exe);

// Takes every entry with this id out of the file, leaving the other entries exactly as they
// are (their keys are not renumbered: Steam reads the list in order whatever its keys are).
// One backup first. Throws kestrune::Error when no entry has the id, nothing written then.
void remove_shortcut(const fs::path& root, const std::string& user_id, std::uint32_t id);

// `start` when it is not in `taken`, else the next id after it that is free, counting with
// the top bit always set (0xFFFFFFFF is followed by 0x80000000).
std::uint32_t next_free_id(std::uint32_t start, const std::set<std::uint32_t>& taken);

// "heroic", "lutris" or empty: the launcher that a shortcut merely starts a game of.
std::string owner_launcher(const keyvalues::Block& entry);

// The stored "appid" when it is a non-zero integer, else the id Steam derives from the
// entry's Exe and AppName.
std::uint32_t entry_appid(const keyvalues::Block& entry);

// CRC-32 of the Exe text (quotes included) followed by the name, with the top bit set.
std::uint32_t generated_appid(std::string_view exe, std::string_view name);

// The id's 32 bits read as unsigned ("unsigned" itself is a C++ keyword).
std::uint32_t unsigned_id(std::int64_t id);
// The signed 32-bit form stored in the file.
std::int32_t signed_id(std::uint32_t id);

// The 64-bit id Steam starts the shortcut by (steam://rungameid/...) and names Proton logs with.
std::uint64_t game_id(std::uint32_t id);

// `text` trimmed, with one pair of surrounding double quotes removed.
std::string strip_quotes(std::string_view text);

// The custom picture Steam keeps for the shortcut: kind "cover" or "hero"; absent when there
// is none or the root, the user or the kind is unknown.
std::optional<fs::path> grid_art(const std::optional<fs::path>& root, const std::optional<std::string>& user_id,
                                 std::uint32_t id, std::string_view kind);

}  // namespace kestrune::steam::shortcuts
