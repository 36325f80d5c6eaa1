#pragma once

#include <filesystem>

// Where Lutris keeps its settings and its data: all that other parts of the program need to
// know of a Lutris installation to pass it on.
namespace kestrune::lutris {

struct LutrisInstall {
    std::filesystem::path config_dir;  // system.yml, runners/, games/
    std::filesystem::path data_dir;    // pga.db, runners/ (Wine and Proton builds), coverart/

    std::filesystem::path db() const { return data_dir / "pga.db"; }
};

}  // namespace kestrune::lutris
