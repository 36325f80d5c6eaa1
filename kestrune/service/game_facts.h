#pragma once

#include "kestrune/service/games.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// What is shown about a game besides its settings: when and how long it was played, its
// Proton log, its install folder, and the address that starts it in its launcher. Readers:
// none of them throws.
namespace kestrune::service {

struct Core;

struct PlayStats {
    std::int64_t last = 0;                // Unix time, 0 when never or unknown
    std::optional<std::int64_t> minutes;  // total, when the launcher keeps it

    bool operator==(const PlayStats&) const = default;
};

PlayStats play_stats(const Core& core, const games::Game& game);

// The game's Proton log: in the folder Proton Logging sends logs to, or in the home folder
// (Proton's own default when logging was switched on by hand). Steam and non-Steam games only.
std::optional<std::filesystem::path> proton_log(const games::Game& game);
// The newest log in the Proton log folder, any game's.
std::optional<std::filesystem::path> newest_proton_log();

std::optional<std::filesystem::path> game_folder(const games::Game& game);

// The address that starts the game in its launcher.
std::string launch_url(const games::Game& game);

}  // namespace kestrune::service
