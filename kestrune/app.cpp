#include "kestrune/app.h"

namespace kestrune::app {

namespace fs = std::filesystem;

Kestrune::Kestrune(fs::path data_dir_) : data_dir(std::move(data_dir_)) { gpu = gpu_detect::detect_gpu(); }

int Kestrune::profile_count() const {
    int count = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(data_dir / "profiles", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() == ".json") ++count;
    }
    return count;
}

}  // namespace kestrune::app
