/*
 * Provides two option databases, each built on first use and then shared for the whole test
 * program: the shipped one read from disk, and a small one written out here that
 * known_launcher_wrapper asks.
 */
#include "support/launch_fixtures.h"

#include "kestrune/launch/option_load.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace testing_support {

std::filesystem::path shipped_data_dir() {
    // An empty variable counts as unset. The fallback climbs from
    // tests/support/launch_fixtures.cpp, as the compiler saw its path, three levels to the folder
    // that holds data.
    if (const char* source = std::getenv("KESTRUNE_SOURCE_DIR"); source && *source) return std::filesystem::path(source) / "data";
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "data";
}

const kestrune::launch::OptionDb& shipped_options() {
    // Loaded once, so changing KESTRUNE_SOURCE_DIR after the first call has no effect here.
    static const kestrune::launch::OptionDb options =
        kestrune::launch::load_option_db(shipped_data_dir() / "launch_options.json").options;
    return options;
}

const kestrune::launch::OptionDb& launcher_option_definitions() {
    static const auto definitions = kestrune::launch::read_option_db(nlohmann::ordered_json::parse(R"J({
  "gamemode": {"label": "GameMode", "command_prefix": "gamemoderun"},
  "mangohud": {"label": "MangoHud", "command_prefix": "mangohud"},
  "proton_wayland": {"label": "Wayland", "env_vars": {"PROTON_ENABLE_WAYLAND": "1"}},
  "nvapi": {"label": "NVAPI", "env_vars": {"PROTON_ENABLE_NVAPI": "1"}},
  "vulkan_reflex": {"label": "Reflex", "env_vars": {"DXVK_NVAPI_VKREFLEX": "1"}},
  "obs": {"label": "OBS capture", "command_prefix": "obs-gamecapture"},
  "dx11": {"label": "DirectX 11", "game_args": "-dx11"}
})J"));
    return definitions;
}

bool known_launcher_wrapper(std::string_view word) {
    return launcher_option_definitions().known_wrapper(word);
}

}  // namespace testing_support
