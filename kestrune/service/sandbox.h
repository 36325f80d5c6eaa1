#pragma once

#include "kestrune/launch/launch_files.h"
#include "kestrune/service/games.h"
#include "kestrune/service/library.h"
#include "kestrune/system/system_check.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where a game runs decides which tools it can use. A Flatpak Steam or Heroic starts its games
// inside its sandbox, where the host's gamemoderun, mangohud and gamescope do not exist: they
// come from Flatpak extensions installed for it (or, for GameMode, from the launcher's own
// Flatpak carrying the client), and the sandbox cannot read Kestrune's files in the user's
// configuration folder. A tweak that would point a sandboxed game at a missing program or an
// unreadable file stops the game from starting (Heroic refuses a launch whose wrapper is
// missing), so such tweaks are not offered there.
namespace kestrune::service {

namespace fs = std::filesystem;

struct Core;

inline constexpr std::string_view STEAM_FLATPAK_ID = "com.valvesoftware.Steam";
inline constexpr std::string_view HEROIC_FLATPAK_ID = "com.heroicgameslauncher.hgl";

// Steam counts as installed in any flavour: a Flatpak or Snap Steam puts no `steam` on the
// search path, and a root found in the home folder is Steam whatever started it. True for the
// found root `steam_root`, or Steam's Flatpak app installed.
bool steam_in_any_flavour(const std::optional<fs::path>& steam_root);

// One launcher's sandbox: which tools its games can use, and why not where they cannot.
struct Sandbox {
    std::string app_id;                          // the launcher's Flatpak id
    std::string launcher;                        // "Steam" or "Heroic"
    std::map<std::string, bool> tools;           // tool id → usable inside; tools not listed: as on the host
    std::map<std::string, std::string> reasons;  // tool id → one sentence, for the unusable ones
    // Where Kestrune puts the files its games read (the global sharpening file, a game's own
    // sharpening level): inside the launcher's own data folder, which the sandbox sees at the
    // same path.
    fs::path own_files;

    bool operator==(const Sandbox&) const = default;
};

struct Sandboxes {
    std::optional<Sandbox> steam;
    std::optional<Sandbox> heroic;

    bool operator==(const Sandboxes&) const = default;
};

// What the sandbox of app `app_id` offers, given the host's tools. Reads the Flatpak
// installation folders only.
Sandbox sandbox_of(std::string_view app_id, const system::system_check::Presence& host,
                   const std::vector<fs::path>& installs);

// The sandboxes of the launchers found: Steam's when its root is the Flatpak's, Heroic's when
// its folder is.
Sandboxes find_sandboxes(const LauncherHomes& homes, const system::system_check::Presence& host,
                         const std::vector<fs::path>& installs);

// The sandbox a game runs in, or null for a game that runs on the host (or no game).
const Sandbox* sandbox_for(const Core& core, const games::Game* game);

// The folders a game's launch may name Kestrune's files in: inside its launcher's sandbox, or
// Kestrune's own.
launch::launch_files::Folders folders_for(const Core& core, const games::Game* game);

// The tool can be used where the game runs (on the host without a game or sandbox).
bool tool_where_it_runs(const Core& core, std::string_view tool, const games::Game* game);

// Why the tool cannot be used where the game runs; empty when it can. On the host this is the
// usual pointer to the optional tools.
std::string tool_reason(const Core& core, std::string_view tool, const games::Game* game);

// The tool names the user knows, for the host's reason ("Needs MangoHud — …").
std::string tool_display_name(std::string_view tool);

}  // namespace kestrune::service
