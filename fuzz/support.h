#pragma once

// What several fuzz targets share: the shipped option database, and a private home folder so
// that writers (their backups and lock files) never touch the real one.

#include "kestrune/launch/launch.h"
#include "kestrune/launch/options.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz_support {

// The "launch_options" of data/launch_options.json, loaded once.
inline const kestrune::launch::Json& definitions() {
    static const kestrune::launch::Json database = kestrune::options::load_db(std::filesystem::path(KESTRUNE_FUZZ_DATA_DIR) / "launch_options.json");
    return kestrune::options::definitions(database);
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

}  // namespace fuzz_support
