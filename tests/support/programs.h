#pragma once

#include "kestrune/base/process.h"

#include <filesystem>
#include <string>
#include <vector>

// The built programs, run as a user would run them.
namespace testing_support {

// kestrunectl of this build: the build folder's when KESTRUNE_BUILD_DIR is set, else the one
// beside the "tests" folder this test program sits in.
std::filesystem::path kestrunectl_path();

// Runs kestrunectl with `args` (no shell), 30 seconds at most.
kestrune::base::process::Result run_kestrunectl(const std::vector<std::string>& args);

}  // namespace testing_support
