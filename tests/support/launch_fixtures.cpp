#include "support/launch_fixtures.h"

#include <cstdlib>

namespace testing_support {

std::filesystem::path shipped_data_dir() {
    if (const char* source = std::getenv("KESTRUNE_SOURCE_DIR"); source && *source) return std::filesystem::path(source) / "data";
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "data";
}

}  // namespace testing_support
