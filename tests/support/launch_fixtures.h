#pragma once

#include <filesystem>

namespace testing_support {

// The source tree's shipped data folder (launch_options.json, exclusions.json, profiles).
// Found from this file's own location, so it does not depend on the test's environment.
std::filesystem::path shipped_data_dir();

}  // namespace testing_support
