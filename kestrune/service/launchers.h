#pragma once

#include "kestrune/service/games.h"
#include "kestrune/service/library.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The launchers Kestrune writes into, and the one place that knows which of them must be closed
// first and how to ask them: Steam and Heroic keep their settings in memory while they run and
// write them back when they quit, so a change made while they run would be lost; Lutris reads
// its files afresh whenever it starts a game.
namespace kestrune::service {

enum class Launcher { steam, heroic, lutris };

inline constexpr std::array<Launcher, 3> LAUNCHERS = {Launcher::steam, Launcher::heroic, Launcher::lutris};

// "Steam", "Heroic", "Lutris": the name the user knows.
std::string_view launcher_name(Launcher launcher);
// The launcher that keeps a game of this source: Steam also keeps the non-Steam games.
Launcher launcher_of(games::Source source);
// Steam and Heroic must be closed before their files are written.
bool must_close_to_write(Launcher launcher);

// Whether the launcher is running now. Never throws.
bool is_running(Launcher launcher);
// Asks the launcher to quit its own clean way (never kills it): Steam through its own shutdown
// command for this install (`steam_root`), Heroic with SIGTERM. True when the request could be
// made; false for a launcher that needs no closing.
bool request_close(Launcher launcher, const std::optional<std::filesystem::path>& steam_root);

// The launchers to close before `games` may be written, in the order of LAUNCHERS; null
// entries are skipped.
std::vector<Launcher> launchers_to_close(const std::vector<const games::Game*>& games);
// The same for every game of the library.
std::vector<Launcher> launchers_to_close(const Library& library);

// "Steam" (only when ready), "Heroic", "Lutris": the launchers found, in display order.
std::vector<std::string> launcher_names(const LauncherHomes& homes);

}  // namespace kestrune::service
