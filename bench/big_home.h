#pragma once

#include "kestrune/service/service.h"

#include <array>
#include <filesystem>
#include <string>
#include <utility>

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

// The XDG folders of a home, each under it.
inline constexpr std::array<std::pair<const char*, const char*>, 4> HOME_FOLDERS = {{
    {"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"}, {"XDG_STATE_HOME", ".local/state"}, {"XDG_CACHE_HOME", ".cache"}}};

// Writes the generated home into root/home and a data folder with the shipped option database
// and exclusions into root/data.
void write_big_home(const fs::path& root);

// Points HOME, the XDG folders and KESTRUNE_DATA_DIR into a home written by write_big_home.
void point_environment_at(const fs::path& root);

// A localconfig.vdf text of a long-lived account with `games` app blocks (10,000 make about
// 5.1 MB).
std::string big_localconfig(int games);

// One home for the whole benchmark program, made on first use and removed at exit.
BigHome& big_home();

// The Steam app id of the i-th generated Steam game.
std::string app_id(int i);

// A machine without graphics cards, screens, tools or Vulkan layers to detect.
kestrune::service::Environment no_outside_programs();

}  // namespace bench
