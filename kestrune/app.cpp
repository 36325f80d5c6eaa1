/*
 * Fills the service object once, at construction: the GPU, Steam's root and, if that root was
 * found, the app ids of its games. Profiles are counted from the disk at each call instead, so
 * that number follows the folder.
 */
#include "kestrune/app.h"

#include "kestrune/steam.h"

namespace kestrune::app {

namespace fs = std::filesystem;

Kestrune::Kestrune(fs::path data_dir_) : data_dir(std::move(data_dir_)) {
    gpu = gpu_detect::detect_gpu();
    steam_root = steam::find_steam_root();
    if (steam_root) {
        launchers.emplace_back("Steam");
        for (const auto& game : steam::get_installed_games(steam::find_library_folders(*steam_root))) {
            games.push_back(game.app_id);
        }
    }
}

int Kestrune::profile_count() const {
    int count = 0;
    std::error_code ec;
    // The error_code forms do not throw, so a missing profiles folder counts as 0.
    for (auto it = fs::directory_iterator(data_dir / "profiles", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() == ".json") ++count;
    }
    return count;
}

}  // namespace kestrune::app
