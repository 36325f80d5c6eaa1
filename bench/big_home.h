#pragma once

#include "kestrune/service/app.h"

#include <filesystem>

// A large generated home for the benchmarks: 3000 Steam games (half in a second library),
// 300 non-Steam shortcuts, 300 Heroic and 300 Lutris games, with launch options, a Proton
// mapping and play statistics, and no outside program to be found. HOME, the XDG folders and
// the data folder point into it for the rest of the process.
namespace bench {

namespace fs = std::filesystem;

inline constexpr int STEAM_GAMES = 3000;
inline constexpr int SHORTCUTS = 300;
inline constexpr int HEROIC_GAMES = 300;
inline constexpr int LUTRIS_GAMES = 300;
inline constexpr const char* USER = "12345678";

struct BigHome {
    fs::path root;
    fs::path home;
    fs::path steam_root;
    fs::path data_dir;

    BigHome();
    ~BigHome();
    BigHome(const BigHome&) = delete;
    BigHome& operator=(const BigHome&) = delete;
};

// One home for the whole benchmark program, made on first use and removed at exit.
BigHome& big_home();

// The Steam app id of the i-th generated Steam game.
std::string app_id(int i);

// A machine without graphics cards, screens, tools or Vulkan layers to detect.
kestrune::app::Environment no_outside_programs();

}  // namespace bench
