#pragma once

// What several fuzz targets share: the shipped option database, and a private home folder so
// that writers (their backups and lock files) never touch the real one.

#include "kestrune/launch/option_load.h"
#include "kestrune/launch/state.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz_support {

// The options of data/launch_options.json, loaded once.
inline const kestrune::launch::OptionDb& options() {
    static const kestrune::launch::OptionDb database =
        kestrune::launch::load_option_db(std::filesystem::path(KESTRUNE_FUZZ_DATA_DIR) / "launch_options.json").options;
    return database;
}

// A fresh folder for this process, made once and reused by every input; HOME and the XDG
// folders point into it.
inline const std::filesystem::path& home() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        const std::filesystem::path made(pattern);
        for (const auto& [variable, sub] : {std::pair{"HOME", ""}, {"XDG_CONFIG_HOME", ".config"},
                                            {"XDG_STATE_HOME", ".local/state"}, {"XDG_DATA_HOME", ".local/share"}}) {
            std::filesystem::create_directories(made / sub);
            ::setenv(variable, (made / sub).c_str(), 1);
        }
        return made;
    }();
    return folder;
}

// The state with its options and assignments sorted and gamescope reduced to the command it stands for (a
// launcher may store a game size equal to the output size that the command leaves out).
inline kestrune::launch::GameState normal_form(kestrune::launch::GameState state) {
    std::sort(state.options.begin(), state.options.end());
    // Assignments to different variables in another order set the same environment (a user's
    // value merged into an option's variable moves to where the options' variables are written).
    const auto assignments = static_cast<std::ptrdiff_t>(kestrune::launch::assignment_count(state.extra_pre));
    std::sort(state.extra_pre.begin(), state.extra_pre.begin() + assignments);
    if (state.gamescope && state.gamescope->enabled) {
        kestrune::launch::Gamescope same = kestrune::launch::parse_gamescope_args(kestrune::launch::gamescope_args(state.gamescope));
        same.private_keys = state.gamescope->private_keys;
        state.gamescope = same;
    }
    return state;
}

// The same settings, whatever order the options were switched on in or the variables were
// assigned in, and however gamescope's sizes are stored.
inline bool same_record(const kestrune::launch::GameState& a, const kestrune::launch::GameState& b) {
    return normal_form(a) == normal_form(b);
}

}  // namespace fuzz_support
