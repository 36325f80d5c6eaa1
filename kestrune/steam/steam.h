#pragma once

#include "kestrune/steam/keyvalues.h"

#include <array>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where Steam lives on this computer and what it holds. Everything here reads Steam's own
// files afresh on every call and never writes them; a missing or damaged file gives an empty
// result (and at most a "[steam_utils]" warning line), never an exception.
namespace kestrune::steam {

namespace fs = std::filesystem;

// ---- Case-insensitive access ---------------------------------------------------------------
// Key case in Steam's files differs between Steam versions ("Apps"/"apps",
// "LaunchOptions"/"launchoptions"), so lookups go through these. An exact match wins,
// otherwise the first key in file order that is equal ignoring ASCII case.
// They return null where the key is missing, or `node` is null or not a block.

const keyvalues::Value* ci_get(const keyvalues::Block& node, std::string_view key);
const keyvalues::Value* ci_get(const keyvalues::Value* node, std::string_view key);
keyvalues::Value* ci_get(keyvalues::Block& node, std::string_view key);
keyvalues::Value* ci_get(keyvalues::Value* node, std::string_view key);

// Walks a chain of keys with ci_get; null at the first step that finds nothing.
const keyvalues::Value* ci_get_path(const keyvalues::Block& node, std::initializer_list<std::string_view> keys);
const keyvalues::Value* ci_get_path(const keyvalues::Value* node, std::initializer_list<std::string_view> keys);
keyvalues::Value* ci_get_path(keyvalues::Block& node, std::initializer_list<std::string_view> keys);

// The text found by ci_get, or `fallback` when the key is missing or its value is not text.
std::string ci_get_text(const keyvalues::Block& node, std::string_view key, std::string_view fallback = {});
std::string ci_get_text(const keyvalues::Value* node, std::string_view key, std::string_view fallback = {});

// ---- The installation ------------------------------------------------------------------------

// Where a Steam root is looked for, in order; "~" is the user's home folder.
inline constexpr std::array<std::string_view, 9> STEAM_CANDIDATES = {
    "~/.steam/steam",
    "~/.local/share/Steam",
    "~/.steam/debian-installation",
    "~/.var/app/com.valvesoftware.Steam/.local/share/Steam",
    "~/.var/app/com.valvesoftware.Steam/data/Steam",
    "~/snap/steam/common/.local/share/Steam",
    "~/snap/steam/common/.steam/root",
    "~/.snap/data/steam/common/.local/share/Steam",  // Snap's hidden-folder layout
    "/usr/share/steam",
};

// STEAM_CANDIDATES with "~" replaced by `home`.
std::vector<fs::path> steam_candidates(const fs::path& home);

// True when a process named exactly "steam" runs. Asks pgrep; only when pgrep is not
// installed does it read <proc_root>/<pid>/comm itself.
bool is_steam_running(const fs::path& proc_root = "/proc");

// "flatpak", "snap" or "native", decided by the root's text (native when absent).
std::string steam_flavour(const std::optional<fs::path>& root);

// The command that asks this Steam to quit.
std::vector<std::string> shutdown_command(const std::optional<fs::path>& root);

// The first candidate (in the user's home folder) with a steamapps folder (in any letter case,
// as Steam accepts), else ~/.steam/root when it has one. The path is the candidate as listed, not a resolved link, because the
// flavour is read from its text.
std::optional<fs::path> find_steam_root();

// ---- The library -----------------------------------------------------------------------------

// The steamapps folders of every library, <root>/steamapps first, each in the letter case the
// disk has (a "SteamApps" folder, or a path in libraryfolders.vdf written in another case, is
// found as Steam finds it). One folder reached through two paths (a linked root) is listed
// once, under the first path that led to it.
std::vector<std::string> find_library_folders(const fs::path& root);

struct InstalledGame {
    std::string app_id;  // decimal, e.g. "1091500"
    std::string name;

    bool operator==(const InstalledGame&) const = default;
};

// Fully installed games of every library, ordered by name ignoring case (stable).
std::vector<InstalledGame> get_installed_games(const std::vector<std::string>& libraries);

// App id → <library>/common/<installdir>, whether fully installed or not. When several
// libraries hold the same app, the last one read wins.
std::map<std::string, std::string> get_install_paths(const std::vector<std::string>& libraries);

// Both of the above from one reading of every manifest: what a library scan needs. With
// `threads` above 1 and enough manifests, the files are read and parsed on that many threads;
// the result and every diagnostic line, in their order, are those of a single thread.
// `tools` holds the apps whose install folder (the one in `install_paths`) has a
// toolmanifest.vdf: Steam's runtimes and compatibility tools, which are no games.
struct ManifestScan {
    std::vector<InstalledGame> games;
    std::map<std::string, std::string> install_paths;
    std::set<std::string> tools;
};
ManifestScan scan_manifests(const std::vector<std::string>& libraries, unsigned threads = 2);

// ---- Accounts --------------------------------------------------------------------------------

// Every account with a folder <root>/userdata/<id> (digits only, never "0"), sorted by name.
std::vector<std::string> find_user_ids(const fs::path& root);

// The account Steam used last (loginusers.vdf "mostrecent"), else the only account, else the
// one whose userdata folder changed last. Absent when there is none.
std::optional<std::string> find_active_user_id(const fs::path& root);

}  // namespace kestrune::steam
