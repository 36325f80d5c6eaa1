#pragma once

#include "kestrune/launch/option_db.h"

#include <filesystem>
#include <string_view>

namespace testing_support {

// The source tree's shipped data folder (launch_options.json, exclusions.json, profiles).
// Found from this file's own location, so it does not depend on the test's environment.
std::filesystem::path shipped_data_dir();

// The option database Kestrune ships, loaded once for the tests that read launchers' files
// the way the launchers themselves do.
const kestrune::launch::OptionDb& shipped_options();

// A small option database for the Heroic and Lutris settings tests, which read and write
// through it: two wrappers the launchers can switch on themselves ("gamemode", "mangohud"),
// one they cannot ("obs"), a game argument ("dx11") and three variables ("proton_wayland",
// "nvapi", "vulkan_reflex").
const kestrune::launch::OptionDb& launcher_option_definitions();

// Whether `word` is a wrapper of those options, as the readers ask.
bool known_launcher_wrapper(std::string_view word);

}  // namespace testing_support
