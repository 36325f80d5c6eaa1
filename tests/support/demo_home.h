#pragma once

#include "support/temp_dir.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The demo home of `./run --demo`, made by scripts/demo-home, for tests that want a whole,
// realistic home: every launcher, covers for every game.
namespace testing_support {

namespace fs = std::filesystem;

struct DemoHome {
    fs::path home;
    fs::path data_dir;  // empty, for the program to seed
    std::vector<std::pair<std::string, std::string>> environment;  // as the script prints it
};

// Runs the generator into `folder`. Throws std::runtime_error when it fails.
DemoHome make_demo_home(const fs::path& folder);

// Sets the demo's environment (HOME, the XDG folders, the data folder) while alive.
class DemoEnvironment {
public:
    explicit DemoEnvironment(const DemoHome& demo);

private:
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace testing_support
